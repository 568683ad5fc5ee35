#include "platform/linux/x11/xrandr_query.hpp"

#include <algorithm>
#include <memory>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace kelvo::platform {

namespace {

struct ResourcesFree {
  void operator()(XRRScreenResources* resources) const { XRRFreeScreenResources(resources); }
};
struct OutputFree {
  void operator()(XRROutputInfo* info) const { XRRFreeOutputInfo(info); }
};
struct CrtcFree {
  void operator()(XRRCrtcInfo* info) const { XRRFreeCrtcInfo(info); }
};

// Holds the server grab for one query, so that no output or CRTC it names
// goes away between its requests (a stale id would be an X error, which Xlib
// answers by ending the process).
class ServerGrab {
 public:
  explicit ServerGrab(Display* display) : display_(display) { XGrabServer(display_); }
  ~ServerGrab() {
    XUngrabServer(display_);
    XFlush(display_);
  }
  ServerGrab(const ServerGrab&) = delete;
  ServerGrab& operator=(const ServerGrab&) = delete;

 private:
  Display* display_;
};

std::vector<ScreenInfo> randrScreens(Display* display) {
  const Window root = DefaultRootWindow(display);
  std::unique_ptr<XRRScreenResources, ResourcesFree> resources(
      XRRGetScreenResourcesCurrent(display, root));
  if (!resources) return {};
  std::vector<RROutput> outputs(resources->outputs, resources->outputs + resources->noutput);
  const RROutput primary = XRRGetOutputPrimary(display, root);
  if (auto found = std::find(outputs.begin(), outputs.end(), primary); found != outputs.end()) {
    std::rotate(outputs.begin(), found, found + 1);
  }
  std::vector<ScreenInfo> screens;
  std::vector<RRCrtc> shown;
  for (const RROutput output : outputs) {
    std::unique_ptr<XRROutputInfo, OutputFree> info(
        XRRGetOutputInfo(display, resources.get(), output));
    if (!info || info->crtc == None) continue;
    if (std::find(shown.begin(), shown.end(), info->crtc) != shown.end()) continue;
    std::unique_ptr<XRRCrtcInfo, CrtcFree> crtc(
        XRRGetCrtcInfo(display, resources.get(), info->crtc));
    if (!crtc || crtc->mode == None || crtc->width == 0 || crtc->height == 0) continue;
    shown.push_back(info->crtc);
    screens.push_back({.x = static_cast<double>(crtc->x),
                       .y = static_cast<double>(crtc->y),
                       .width = static_cast<double>(crtc->width),
                       .height = static_cast<double>(crtc->height),
                       .scaleFactor = 1,
                       .displayId = static_cast<std::uint32_t>(output)});
  }
  return screens;
}

// The whole X screen, read from the server (Xlib's cached size may be old).
std::vector<ScreenInfo> wholeScreen(Display* display) {
  Window root = 0;
  int x = 0;
  int y = 0;
  unsigned width = 0;
  unsigned height = 0;
  unsigned border = 0;
  unsigned depth = 0;
  if (!XGetGeometry(display, DefaultRootWindow(display), &root, &x, &y, &width, &height, &border,
                    &depth) ||
      width == 0 || height == 0) {
    return {};
  }
  return {{.width = static_cast<double>(width), .height = static_cast<double>(height)}};
}

}  // namespace

std::vector<ScreenInfo> queryXrandrScreens(Display* display, bool randr) {
  ServerGrab grab(display);
  std::vector<ScreenInfo> screens = randr ? randrScreens(display) : std::vector<ScreenInfo>{};
  if (screens.empty()) screens = wholeScreen(display);
  return screens;
}

}  // namespace kelvo::platform
