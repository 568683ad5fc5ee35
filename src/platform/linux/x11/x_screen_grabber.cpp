#include "platform/linux/x11/x_screen_grabber.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include <sys/ipc.h>
#include <sys/shm.h>

#include "platform/linux/x11/x_error_trap.hpp"
#include "platform/linux/x11/x_image.hpp"
#include "platform/linux/x11/x_owner_watch.hpp"
#include "platform/linux/x11/x_pointer.hpp"
#include "platform/linux/x11/x_window_lift.hpp"
#include "platform/linux/x11/xrandr_query.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

namespace kelvo::platform {

struct XScreenGrabber::Impl {
  std::optional<std::string> name;
  Display* display = nullptr;
  bool randr = false;
  bool fixes = false;
  bool shmAllowed = true;
  bool usedShm = false;
  bool picturesKept = false;
  // Change tracking (mayHaveChanged): the root window's damage, the cursor image and where the
  // pointer is. Until the first question, or without the DAMAGE extension, everything counts
  // as changed.
  int damageEventBase = 0;
  int fixesEventBase = 0;
  Damage damage = 0;
  bool changed = true;
  std::optional<Pointer::Location> pointer;
  // Window tracking (windowsMayHaveChanged): the root's children and properties are watched
  // from the first question on; until then everything counts as changed.
  bool windowsWatched = false;
  bool windowsChanged = true;
  // The identity properties of the listed windows and the root's children, once watched.
  std::optional<XOwnerWatch> owners;
  // The root's children as the lift last read them; dropped on each window event, so kept only
  // while windows are watched.
  std::optional<std::vector<TopLevel>> topLevels;
  // The screens as last queried; dropped whenever an event arrives on this connection (only
  // screen changes are asked for).
  std::optional<std::vector<ScreenInfo>> kept;
  XShmSegmentInfo segment{};
  XImage* shmImage = nullptr;

  ~Impl() {
    dropSegment();
    if (display != nullptr) XCloseDisplay(display);
  }

  bool open() {
    if (display != nullptr) return true;
    display = XOpenDisplay(name ? name->c_str() : nullptr);
    if (display == nullptr) return false;
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    randr = XRRQueryExtension(display, &eventBase, &errorBase) &&
            XRRQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 2));
    // Before the first query: the root's size, also without RandR, and RandR's outputs.
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, StructureNotifyMask);
    if (randr) {
      XRRSelectInput(display, root,
                     RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    }
    // XFixes answers cursor requests only after the client announced its version.
    int fixesMajor = 0;
    int fixesMinor = 0;
    fixes = XFixesQueryExtension(display, &fixesEventBase, &errorBase) &&
            XFixesQueryVersion(display, &fixesMajor, &fixesMinor) && fixesMajor >= 1;
    shmAllowed = shmAllowed && XShmQueryExtension(display);
    // From now on what lies under this application's overlays can be read back.
    picturesKept = keepWindowPictures(display);
    return true;
  }

  // Queried once, then again only after a change was told: reading what has arrived asks
  // nothing of the server.
  std::vector<ScreenInfo> screens() {
    readEvents();
    if (!kept || kept->empty()) kept = queryXrandrScreens(display, randr);
    return *kept;
  }

  // Damage and cursor events mark a change, the structure of the root's children and the
  // root's properties a window change; every other event is a screen change.
  void readEvents() {
    while (XEventsQueued(display, QueuedAfterReading) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (damage != 0 && event.type == damageEventBase + XDamageNotify) {
        changed = true;
      } else if (fixes && event.type == fixesEventBase + XFixesCursorNotify) {
        changed = true;
      } else if (event.type == PropertyNotify &&
                 event.xproperty.window != DefaultRootWindow(display)) {
        // A watched window's own property: only its owner's identity counts.
        windowsChanged = windowsChanged || (owners && owners->ownerMayHaveChanged(event.xproperty));
      } else if (isWindowEvent(event)) {
        windowsChanged = true;
        topLevels.reset();
      } else {
        XRRUpdateConfiguration(&event);
        kept.reset();
      }
    }
  }

  bool isWindowEvent(const XEvent& event) const {
    switch (event.type) {
      case ConfigureNotify:  // the root's own: its size changed
        return event.xconfigure.window != DefaultRootWindow(display);
      case CreateNotify:
      case DestroyNotify:
      case MapNotify:
      case UnmapNotify:
      case ReparentNotify:
      case GravityNotify:
      case CirculateNotify:
      case PropertyNotify:
        return true;
      default:
        return false;
    }
  }

  bool windowsMayHaveChanged() {
    if (!windowsWatched) {
      windowsWatched = true;
      XSelectInput(display, DefaultRootWindow(display),
                   StructureNotifyMask | SubstructureNotifyMask | PropertyChangeMask);
      owners.emplace(display);
      XFlush(display);
    }
    readEvents();
    const bool result = windowsChanged;
    // New windows are watched from now on: a window given its owner later is told then.
    if (windowsChanged) owners->watchNewWindows();
    windowsChanged = false;
    return result;
  }

  bool mayHaveChanged() {
    if (damage == 0) {
      int errorBase = 0;
      if (!XDamageQueryExtension(display, &damageEventBase, &errorBase)) return true;
      const Window root = DefaultRootWindow(display);
      // One event until the damage is taken away again: cheap however much is drawn.
      damage = XDamageCreate(display, root, XDamageReportNonEmpty);
      if (fixes) XFixesSelectCursorInput(display, root, XFixesDisplayCursorNotifyMask);
    }
    // The pointer is drawn into pictures but damages nothing. The round trip also brings in
    // every event the server sent before it.
    const auto place = pointerOnRoot(display);
    if (place != pointer) changed = true;
    pointer = place;
    readEvents();
    const bool result = changed;
    if (changed) {
      XDamageSubtract(display, damage, None, None);
      changed = false;
    }
    return result;
  }

  const std::vector<TopLevel>& currentTopLevels() {
    if (!windowsWatched || !topLevels) topLevels = readTopLevels(display);
    return *topLevels;
  }

  void dropSegment() {
    if (shmImage == nullptr) return;
    XShmDetach(display, &segment);
    XSync(display, False);
    XDestroyImage(shmImage);  // frees the XImage only: data points into the segment
    shmdt(segment.shmaddr);
    shmImage = nullptr;
    segment = {};
  }

  // A segment for a picture of width x height, kept while the size stays the same.
  bool ensureSegment(int width, int height) {
    if (shmImage != nullptr && shmImage->width == width && shmImage->height == height) return true;
    dropSegment();
    const int screen = DefaultScreen(display);
    XImage* image =
        XShmCreateImage(display, DefaultVisual(display, screen),
                        static_cast<unsigned>(DefaultDepth(display, screen)), ZPixmap, nullptr,
                        &segment, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (image == nullptr) return false;
    const std::size_t size =
        static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(height);
    segment.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (segment.shmid < 0) {
      XDestroyImage(image);
      return false;
    }
    segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
    // Marked for removal at once: it goes away with the last detach, also if this process dies.
    shmctl(segment.shmid, IPC_RMID, nullptr);
    if (segment.shmaddr == reinterpret_cast<char*>(-1)) {
      image->data = nullptr;
      XDestroyImage(image);
      segment = {};
      return false;
    }
    segment.readOnly = False;
    XErrorTrap trap(display);
    const bool attached = XShmAttach(display, &segment) && !trap.failedAfterSync();
    if (!attached) {
      image->data = nullptr;
      XDestroyImage(image);
      shmdt(segment.shmaddr);
      segment = {};
      return false;
    }
    shmImage = image;
    return true;
  }

  // With `borrow`, the picture lies in the segment itself: valid until the next grab.
  std::optional<base::PixelImage> grabShared(const ScreenInfo& screen, bool borrow) {
    const int width = static_cast<int>(screen.width);
    const int height = static_cast<int>(screen.height);
    if (!ensureSegment(width, height)) return std::nullopt;
    XErrorTrap trap(display);
    const bool ok =
        XShmGetImage(display, DefaultRootWindow(display), shmImage, static_cast<int>(screen.x),
                     static_cast<int>(screen.y), AllPlanes) &&
        !trap.failedAfterSync();
    if (!ok) return std::nullopt;
    if (borrow) {
      if (auto borrowed = borrowedPixels(shmImage)) return borrowed;
    }
    return toPixelImage(shmImage);
  }

  std::optional<base::PixelImage> grabPlain(const ScreenInfo& screen) {
    XErrorTrap trap(display);
    XImage* image = XGetImage(display, DefaultRootWindow(display), static_cast<int>(screen.x),
                              static_cast<int>(screen.y), static_cast<unsigned>(screen.width),
                              static_cast<unsigned>(screen.height), AllPlanes, ZPixmap);
    const bool failed = trap.failedAfterSync();
    if (image == nullptr || failed) {
      if (image != nullptr) XDestroyImage(image);
      return std::nullopt;
    }
    base::PixelImage out = toPixelImage(image);
    XDestroyImage(image);
    return out;
  }

  // Blends XFixes' cursor image (premultiplied ARGB) over the picture.
  void drawCursor(base::PixelImage& image, const ScreenInfo& screen) {
    if (!fixes) return;
    XFixesCursorImage* cursor = XFixesGetCursorImage(display);
    if (cursor == nullptr) return;
    const long left = static_cast<long>(cursor->x) - cursor->xhot - static_cast<long>(screen.x);
    const long top = static_cast<long>(cursor->y) - cursor->yhot - static_cast<long>(screen.y);
    for (int cy = 0; cy < cursor->height; ++cy) {
      const long y = top + cy;
      if (y < 0 || y >= image.height) continue;
      std::uint8_t* row = image.row(static_cast<int>(y));
      for (int cx = 0; cx < cursor->width; ++cx) {
        const long x = left + cx;
        if (x < 0 || x >= image.width) continue;
        // XFixes hands 32-bit ARGB values in unsigned longs.
        const auto argb = static_cast<std::uint32_t>(
            cursor->pixels[static_cast<std::size_t>(cy) * cursor->width + cx]);
        const std::uint32_t alpha = argb >> 24;
        if (alpha == 0) continue;
        std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
        const std::uint32_t keep = 255 - alpha;
        p[0] = static_cast<std::uint8_t>(
            std::min<std::uint32_t>(255, (argb & 0xff) + (p[0] * keep + 127) / 255));
        p[1] = static_cast<std::uint8_t>(
            std::min<std::uint32_t>(255, ((argb >> 8) & 0xff) + (p[1] * keep + 127) / 255));
        p[2] = static_cast<std::uint8_t>(
            std::min<std::uint32_t>(255, ((argb >> 16) & 0xff) + (p[2] * keep + 127) / 255));
      }
    }
    XFree(cursor);
  }
};

XScreenGrabber::XScreenGrabber(std::optional<std::string> display)
    : impl_(std::make_unique<Impl>()) {
  impl_->name = std::move(display);
}

XScreenGrabber::~XScreenGrabber() = default;

std::optional<ScreenInfo> XScreenGrabber::mainScreen() {
  if (!impl_->open()) return std::nullopt;
  auto list = impl_->screens();
  if (list.empty()) return std::nullopt;
  return list.front();
}

Expected<GrabbedScreen, GrabFailure> XScreenGrabber::grab(const GrabRequest& request) {
  if (!impl_->open()) {
    return Unexpected(GrabFailure{GrabFailure::Kind::noDisplay, "cannot open the X display"});
  }
  const auto list = impl_->screens();
  if (list.empty()) return Unexpected(GrabFailure{GrabFailure::Kind::noDisplay, "no screen"});
  ScreenInfo screen = list.front();
  for (const ScreenInfo& s : list) {
    if (s.displayId == request.displayId) {
      screen = s;
      break;
    }
  }
  // Nothing may change between reading the screen and putting back what the lifted windows
  // cover, or a moved overlay would leave its old picture behind.
  const bool frozen = !request.lifted.empty();
  if (frozen) {
    XGrabServer(impl_->display);
    // Every window change made before the grab is then among the events read.
    XSync(impl_->display, False);
    impl_->readEvents();
  }
  std::optional<base::PixelImage> image;
  impl_->usedShm = false;
  if (impl_->shmAllowed) {
    if (!impl_->ensureSegment(static_cast<int>(screen.width), static_cast<int>(screen.height))) {
      // A server that refuses the segment once refuses it for good: stop paying for the attempt.
      impl_->shmAllowed = false;
    } else {
      image = impl_->grabShared(screen, request.borrowPixels);
      impl_->usedShm = image.has_value();
    }
  }
  if (!image) image = impl_->grabPlain(screen);
  if (image && frozen) {
    liftWindows(impl_->display, *image, screen, request.lifted, impl_->currentTopLevels(),
                impl_->picturesKept);
  }
  if (frozen) {
    XUngrabServer(impl_->display);
    XFlush(impl_->display);
  }
  if (!image) {
    // The screen may have changed before its event arrived: the next grab queries it again.
    impl_->kept.reset();
    return Unexpected(GrabFailure{GrabFailure::Kind::failed, "the X server refused the capture"});
  }
  blankAreas(*image, screen, request.blanked);
  if (request.showCursor) impl_->drawCursor(*image, screen);
  return GrabbedScreen{screen, std::move(*image)};
}

bool XScreenGrabber::mayHaveChanged() {
  if (!impl_->open()) return true;
  return impl_->mayHaveChanged();
}

bool XScreenGrabber::windowsMayHaveChanged() {
  if (!impl_->open()) return true;
  return impl_->windowsMayHaveChanged();
}

bool XScreenGrabber::usedSharedMemory() const {
  return impl_->usedShm;
}

void XScreenGrabber::releaseKeptMemory() {
  impl_->dropSegment();
}

void XScreenGrabber::disableSharedMemory() {
  impl_->dropSegment();
  impl_->shmAllowed = false;
}

}  // namespace kelvo::platform
