#pragma once

// The running program's windows, as the owner handles them. Include last: Xlib's macros (Bool,
// None) clash with other headers.
#include <vector>

#include <sys/types.h>

#include "platform/linux/x11/ewmh_workspace.hpp"

#include <X11/Xlib.h>

namespace kelvo::bench {

// Asks the window manager to close every window of `pid`, as the owner would (the program
// hides them and goes on).
inline void closeWindowsOf(pid_t pid) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  for (const auto& window :
       platform::EwmhWorkspace().windows(false).value_or(std::vector<platform::WindowEntry>{})) {
    if (window.pid != pid) continue;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(window.id);
    event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[1] = 2;  // from a pager
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
  }
  XSync(display, False);
  XCloseDisplay(display);
}

}  // namespace kelvo::bench
