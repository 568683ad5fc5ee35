#include "x_tray_support.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kelvo::testing {
namespace {

constexpr long kRequestDock = 0;     // SYSTEM_TRAY_REQUEST_DOCK
constexpr long kEmbeddedNotify = 0;  // XEMBED_EMBEDDED_NOTIFY
constexpr long kXEmbedVersion = 0;

Display* displayOf(void* display) {
  return static_cast<Display*>(display);
}

double luminance(std::uint32_t rgb) {
  const auto channel = [](std::uint32_t value) {
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel((rgb >> 16) & 0xff) + 0.7152 * channel((rgb >> 8) & 0xff) +
         0.0722 * channel(rgb & 0xff);
}

}  // namespace

double contrastRatio(std::uint32_t one, std::uint32_t other) {
  const double a = luminance(one), b = luminance(other);
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

SystemTray::SystemTray() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  display_ = display;
  const Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  const Atom selection = XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False);
  XSetSelectionOwner(display, selection, window, CurrentTime);
  if (XGetSelectionOwner(display, selection) != window) {
    XDestroyWindow(display, window);
    return;
  }
  // Told to every client, as a tray that comes after them tells them: they may dock now.
  XEvent manager{};
  manager.xclient.type = ClientMessage;
  manager.xclient.window = DefaultRootWindow(display);
  manager.xclient.message_type = XInternAtom(display, "MANAGER", False);
  manager.xclient.format = 32;
  manager.xclient.data.l[0] = CurrentTime;
  manager.xclient.data.l[1] = static_cast<long>(selection);
  manager.xclient.data.l[2] = static_cast<long>(window);
  XSendEvent(display, DefaultRootWindow(display), False, StructureNotifyMask, &manager);
  XSync(display, False);
  window_ = window;
}

SystemTray::~SystemTray() {
  if (display_ == nullptr) return;
  if (slot_ != 0) XDestroyWindow(displayOf(display_), slot_);
  if (window_ != 0) XDestroyWindow(displayOf(display_), window_);
  XCloseDisplay(displayOf(display_));
}

bool SystemTray::waitForIcon(std::chrono::milliseconds bound) {
  if (!ok()) return false;
  Display* display = displayOf(display_);
  const Atom opcode = XInternAtom(display, "_NET_SYSTEM_TRAY_OPCODE", False);
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    while (XPending(display) > 0) {
      XEvent event{};
      XNextEvent(display, &event);
      if (event.type == ClientMessage && event.xclient.message_type == opcode &&
          event.xclient.data.l[1] == kRequestDock) {
        icon_ = static_cast<unsigned long>(event.xclient.data.l[2]);
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::optional<TrayPicture> SystemTray::showIcon(std::uint32_t background,
                                                std::chrono::milliseconds bound) {
  if (icon_ == 0) return std::nullopt;
  Display* display = displayOf(display_);
  if (slot_ == 0) {
    // Out of the window manager's hands, as a panel's own slot is.
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = background;
    slot_ = XCreateWindow(display, DefaultRootWindow(display), kSlotAt, kSlotAt, kSlot, kSlot, 0,
                          CopyFromParent, InputOutput, CopyFromParent,
                          CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, slot_);
    constexpr int kInset = (kSlot - kIcon) / 2;
    XReparentWindow(display, icon_, slot_, kInset, kInset);
    XResizeWindow(display, icon_, kIcon, kIcon);
    XEvent notify{};
    notify.xclient.type = ClientMessage;
    notify.xclient.window = icon_;
    notify.xclient.message_type = XInternAtom(display, "_XEMBED", False);
    notify.xclient.format = 32;
    notify.xclient.data.l[0] = CurrentTime;
    notify.xclient.data.l[1] = kEmbeddedNotify;
    notify.xclient.data.l[3] = static_cast<long>(slot_);
    notify.xclient.data.l[4] = kXEmbedVersion;
    XSendEvent(display, icon_, False, NoEventMask, &notify);
    XMapWindow(display, icon_);
  } else {
    XSetWindowBackground(display, slot_, background);
    XClearWindow(display, slot_);
    // The icon draws over its parent's ground: an exposure has it draw again.
    XClearArea(display, icon_, 0, 0, 0, 0, True);
  }
  XSync(display, False);
  // Drawn once some pixel is not the ground, and still once two pictures in a row agree.
  std::optional<TrayPicture> last;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto now = grabSlot();
    if (!now) continue;
    const bool drawn = std::any_of(now->pixels.begin(), now->pixels.end(),
                                   [&](std::uint32_t pixel) { return pixel != background; });
    if (drawn && last && last->pixels == now->pixels) return now;
    last = std::move(now);
  }
  return std::nullopt;
}

std::optional<ScreenBox> popupOf(pid_t pid, int narrowerThan) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return std::nullopt;
  // A window listed may go before it is read: that one is passed over.
  const auto before = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::optional<ScreenBox> largest;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(display, children[i], &attributes) == 0) continue;
      if (!attributes.override_redirect || attributes.map_state != IsViewable ||
          attributes.width >= narrowerThan) {
        continue;
      }
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                         &items, &after, &data);
      const bool ours = data != nullptr && items == 1 &&
                        *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid);
      if (data != nullptr) XFree(data);
      if (!ours) continue;
      if (largest && largest->width * largest->height >= attributes.width * attributes.height) {
        continue;
      }
      largest = ScreenBox{attributes.x, attributes.y, attributes.width, attributes.height};
    }
    if (children != nullptr) XFree(children);
  }
  XCloseDisplay(display);
  XSetErrorHandler(before);
  return largest;
}

std::optional<TrayPicture> SystemTray::grabSlot() const {
  Display* display = displayOf(display_);
  XImage* image = XGetImage(display, slot_, 0, 0, kSlot, kSlot, AllPlanes, ZPixmap);
  if (image == nullptr) return std::nullopt;
  TrayPicture picture{.width = kSlot, .height = kSlot, .pixels = {}};
  for (int y = 0; y < kSlot; ++y) {
    for (int x = 0; x < kSlot; ++x) {
      picture.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xffffff);
    }
  }
  XDestroyImage(image);
  return picture;
}

}  // namespace kelvo::testing
