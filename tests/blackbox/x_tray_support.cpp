#include "x_tray_support.hpp"

#include <thread>

#include <X11/Xlib.h>

namespace kelvo::testing {
namespace {

constexpr long kRequestDock = 0;  // SYSTEM_TRAY_REQUEST_DOCK

Display* displayOf(void* display) {
  return static_cast<Display*>(display);
}

}  // namespace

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
  XSync(display, False);
  window_ = window;
}

SystemTray::~SystemTray() {
  if (display_ == nullptr) return;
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
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace kelvo::testing
