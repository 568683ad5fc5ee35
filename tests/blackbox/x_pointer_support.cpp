#include "x_pointer_support.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace kelvo::testing {

bool clickAt(int x, int y) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XTestFakeMotionEvent(display, -1, x, y, 0);
  XTestFakeButtonEvent(display, 1, True, 0);
  XTestFakeButtonEvent(display, 1, False, 0);
  XSync(display, False);
  XCloseDisplay(display);
  return true;
}

bool clickHere() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XTestFakeButtonEvent(display, 1, True, 0);
  XTestFakeButtonEvent(display, 1, False, 0);
  XSync(display, False);
  XCloseDisplay(display);
  return true;
}

}  // namespace kelvo::testing
