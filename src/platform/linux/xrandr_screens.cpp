#include "platform/linux/xrandr_screens.hpp"

// Qt first: Xlib defines macros (None, Bool, Status) that break Qt's headers.
#include <QObject>
#include <QSocketNotifier>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <functional>
#include <mutex>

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

}  // namespace

struct XrandrScreens::Impl {
  Display* query = nullptr;
  Display* events = nullptr;
  bool randr = false;  // RandR 1.2 or later on the query connection
  int eventBase = 0;   // RandR's first event code on the event connection
  bool eventsFromRandr = false;
  std::unique_ptr<QSocketNotifier> notifier;
  std::function<void()> notify;
  std::mutex mutex;  // the query connection is one Xlib connection without XInitThreads

  Impl(const char* display, std::function<void()> onChange) : notify(std::move(onChange)) {
    query = XOpenDisplay(display);
    if (query == nullptr) return;
    int eventCode = 0;
    int errorCode = 0;
    int major = 0;
    int minor = 0;
    randr = XRRQueryExtension(query, &eventCode, &errorCode) &&
            XRRQueryVersion(query, &major, &minor) && (major > 1 || (major == 1 && minor >= 2));
    watchChanges(display);
  }

  ~Impl() {
    notifier.reset();
    if (events != nullptr) XCloseDisplay(events);
    if (query != nullptr) XCloseDisplay(query);
  }

  void watchChanges(const char* display) {
    events = XOpenDisplay(display);
    if (events == nullptr) return;
    const Window root = DefaultRootWindow(events);
    // The root window's size, also without RandR.
    XSelectInput(events, root, StructureNotifyMask);
    int errorBase = 0;
    if (randr && XRRQueryExtension(events, &eventBase, &errorBase)) {
      eventsFromRandr = true;
      XRRSelectInput(events, root,
                     RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    }
    XSync(events, False);
    notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(events), QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(),
                     [this] { readEvents(); });
  }

  // Reads every event that arrived; one notification for the whole batch.
  void readEvents() {
    bool changed = false;
    while (XPending(events) > 0) {
      XEvent event;
      XNextEvent(events, &event);
      XRRUpdateConfiguration(&event);
      const bool fromRandr = eventsFromRandr && (event.type == eventBase + RRScreenChangeNotify ||
                                                 event.type == eventBase + RRNotify);
      changed = changed || fromRandr || event.type == ConfigureNotify;
    }
    if (changed && notify) notify();
  }

  std::vector<ScreenInfo> randrScreens() {
    const Window root = DefaultRootWindow(query);
    std::unique_ptr<XRRScreenResources, ResourcesFree> resources(
        XRRGetScreenResourcesCurrent(query, root));
    if (!resources) return {};
    std::vector<RROutput> outputs(resources->outputs, resources->outputs + resources->noutput);
    const RROutput primary = XRRGetOutputPrimary(query, root);
    if (auto found = std::find(outputs.begin(), outputs.end(), primary); found != outputs.end()) {
      std::rotate(outputs.begin(), found, found + 1);
    }

    std::vector<ScreenInfo> screens;
    std::vector<RRCrtc> shown;
    for (const RROutput output : outputs) {
      std::unique_ptr<XRROutputInfo, OutputFree> info(
          XRRGetOutputInfo(query, resources.get(), output));
      if (!info || info->crtc == None) continue;
      if (std::find(shown.begin(), shown.end(), info->crtc) != shown.end()) continue;
      std::unique_ptr<XRRCrtcInfo, CrtcFree> crtc(
          XRRGetCrtcInfo(query, resources.get(), info->crtc));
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
  std::vector<ScreenInfo> wholeScreen() {
    Window root = 0;
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned border = 0;
    unsigned depth = 0;
    if (!XGetGeometry(query, DefaultRootWindow(query), &root, &x, &y, &width, &height, &border,
                      &depth) ||
        width == 0 || height == 0) {
      return {};
    }
    return {{.width = static_cast<double>(width), .height = static_cast<double>(height)}};
  }

  std::vector<ScreenInfo> list() {
    std::lock_guard lock(mutex);
    if (query == nullptr) return {};
    ServerGrab grab(query);
    std::vector<ScreenInfo> screens = randr ? randrScreens() : std::vector<ScreenInfo>{};
    if (screens.empty()) screens = wholeScreen();
    return screens;
  }
};

XrandrScreens::XrandrScreens(const char* display)
    : impl_(std::make_unique<Impl>(display, [this] { changed_(); })) {}

XrandrScreens::~XrandrScreens() = default;

std::vector<ScreenInfo> XrandrScreens::list() {
  return impl_->list();
}

}  // namespace kelvo::platform
