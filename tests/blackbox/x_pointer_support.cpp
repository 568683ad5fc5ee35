#include "x_pointer_support.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace kelvo::testing {

namespace {

bool clickWith(unsigned int button, int x, int y) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XTestFakeMotionEvent(display, -1, x, y, 0);
  XTestFakeButtonEvent(display, button, True, 0);
  XTestFakeButtonEvent(display, button, False, 0);
  XSync(display, False);
  XCloseDisplay(display);
  return true;
}

}  // namespace

bool clickAt(int x, int y) {
  return clickWith(1, x, y);
}

bool rightClickAt(int x, int y) {
  return clickWith(3, x, y);
}

bool movePointerTo(int x, int y) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XTestFakeMotionEvent(display, -1, x, y, 0);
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

bool pressAt(int x, int y) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XTestFakeMotionEvent(display, -1, x, y, 0);
  XTestFakeButtonEvent(display, 1, True, 0);
  XSync(display, False);
  XCloseDisplay(display);
  return true;
}

bool releaseButton() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XTestFakeButtonEvent(display, 1, False, 0);
  XSync(display, False);
  XCloseDisplay(display);
  return true;
}

bool pointerButtonsUp() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  Window root = 0;
  Window child = 0;
  int rootX = 0, rootY = 0, x = 0, y = 0;
  unsigned int mask = 0;
  XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y, &mask);
  XCloseDisplay(display);
  constexpr unsigned int kButtons = Button1Mask | Button2Mask | Button3Mask;
  return (mask & kButtons) == 0;
}

}  // namespace kelvo::testing
