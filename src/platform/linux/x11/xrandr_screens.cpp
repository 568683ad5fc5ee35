#include "platform/linux/x11/xrandr_screens.hpp"

#include "platform/linux/x11/xrandr_query.hpp"

// Qt first: Xlib defines macros (None, Bool, Status) that break Qt's headers.
#include <QObject>
#include <QSocketNotifier>
#include <algorithm>
#include <functional>
#include <mutex>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace kelvo::platform {
namespace {}  // namespace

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

  std::vector<ScreenInfo> list() {
    std::lock_guard lock(mutex);
    if (query == nullptr) return {};
    return queryXrandrScreens(query, randr);
  }
};

XrandrScreens::XrandrScreens(const char* display)
    : impl_(std::make_unique<Impl>(display, [this] { changed_(); })) {}

XrandrScreens::~XrandrScreens() = default;

std::vector<ScreenInfo> XrandrScreens::list() {
  return impl_->list();
}

}  // namespace kelvo::platform
