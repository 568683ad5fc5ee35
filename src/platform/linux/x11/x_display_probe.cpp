#include "platform/linux/x11/x_display_probe.hpp"

#include <cstdlib>

#include <X11/Xlib.h>

namespace kelvo::platform {

bool xDisplayReachable(const char* display) {
  if (display == nullptr) display = std::getenv("DISPLAY");
  // Xlib would fall back to a default display for an empty name.
  if (display == nullptr || *display == '\0') return false;
  Display* connection = XOpenDisplay(display);
  if (connection == nullptr) return false;
  XCloseDisplay(connection);
  return true;
}

}  // namespace kelvo::platform
