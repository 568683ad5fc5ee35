#include "support/screen_of_size.hpp"

#include <string>
#include <tuple>
#include <utility>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace kelvo::testing {
namespace {

int failures = 0;
int countFailure(Display*, XErrorEvent*) {
  ++failures;
  return 0;
}

// Shows `mode` on `crtc` with `output`, the way a settings tool does; errors counted, not fatal.
bool showMode(Display* display, RRCrtc crtc, RROutput output, RRMode mode) {
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
  if (resources == nullptr) return false;
  RROutput outputs[] = {output};
  const Status status =
      XRRSetCrtcConfig(display, resources, crtc, CurrentTime, 0, 0, mode, RR_Rotate_0, outputs, 1);
  XRRFreeScreenResources(resources);
  return status == RRSetConfigSuccess;
}

// The size of the root window as the server has it now.
std::pair<int, int> rootSize(Display* display) {
  Window root = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  XGetGeometry(display, DefaultRootWindow(display), &root, &x, &y, &width, &height, &border,
               &depth);
  return {static_cast<int>(width), static_cast<int>(height)};
}

}  // namespace

ScreenOfSize::ScreenOfSize(int width, int height) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  const int screen = DefaultScreen(display);
  std::tie(previousWidth_, previousHeight_) = rootSize(display);
  previousMmWidth_ = DisplayWidthMM(display, screen);
  previousMmHeight_ = DisplayHeightMM(display, screen);
  if (previousWidth_ == width && previousHeight_ == height) {
    ok_ = true;
    XCloseDisplay(display);
    return;
  }
  const Window root = DefaultRootWindow(display);
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
  if (resources != nullptr && resources->noutput > 0) {
    output_ = resources->outputs[0];
    if (XRROutputInfo* info = XRRGetOutputInfo(display, resources, output_)) {
      crtc_ = info->crtc;
      if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, info->crtc)) {
        previousMode_ = crtc->mode;
        XRRFreeCrtcInfo(crtc);
      }
      XRRFreeOutputInfo(info);
    }
  }
  XRRFreeScreenResources(resources);
  if (previousMode_ != 0) {
    const auto handler = XSetErrorHandler(countFailure);
    failures = 0;
    std::string name = "kelvo-" + std::to_string(width) + "x" + std::to_string(height);
    XRRModeInfo info{};
    info.width = static_cast<unsigned>(width);
    info.height = static_cast<unsigned>(height);
    info.name = name.data();
    info.nameLength = static_cast<unsigned>(name.size());
    mode_ = XRRCreateMode(display, root, &info);
    XRRAddOutputMode(display, output_, mode_);
    // The picture first, then the root around it, keeping the screen's density.
    const bool shown = showMode(display, crtc_, output_, mode_);
    XRRSetScreenSize(display, root, width, height, previousMmWidth_ * width / previousWidth_,
                     previousMmHeight_ * height / previousHeight_);
    XSync(display, False);
    ok_ = shown && failures == 0 && rootSize(display) == std::pair(width, height);
    XSetErrorHandler(handler);
  }
  XCloseDisplay(display);
}

ScreenOfSize::~ScreenOfSize() {
  if (mode_ == 0) return;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  const auto handler = XSetErrorHandler(countFailure);
  // The root first, so that the larger picture fits in it.
  XRRSetScreenSize(display, DefaultRootWindow(display), previousWidth_, previousHeight_,
                   previousMmWidth_, previousMmHeight_);
  showMode(display, crtc_, output_, previousMode_);
  XRRDeleteOutputMode(display, output_, mode_);
  XRRDestroyMode(display, mode_);
  XSync(display, False);
  XSetErrorHandler(handler);
  XCloseDisplay(display);
}

}  // namespace kelvo::testing
