#include "x_keyboard_support.hpp"

#include <iterator>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace kelvo::testing {

bool pressPauseKey() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const KeySym chord[] = {XK_Control_L, XK_Alt_L, XK_Super_L, XK_p};
  for (KeySym key : chord) XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), True, 0);
  for (auto key = std::rbegin(chord); key != std::rend(chord); ++key) {
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, *key), False, 0);
  }
  XSync(display, False);
  XCloseDisplay(display);
  return true;
}

bool pressKey(unsigned long keysym) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const KeyCode code = XKeysymToKeycode(display, keysym);
  XTestFakeKeyEvent(display, code, True, 0);
  XTestFakeKeyEvent(display, code, False, 0);
  XSync(display, False);
  XCloseDisplay(display);
  return true;
}

std::optional<int> keycodeOf(unsigned long keysym) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return std::nullopt;
  const int keycode = XKeysymToKeycode(display, keysym);
  XCloseDisplay(display);
  return keycode;
}

}  // namespace kelvo::testing
