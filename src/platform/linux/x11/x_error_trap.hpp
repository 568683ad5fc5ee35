#pragma once

#include <X11/Xlib.h>

namespace kelvo::platform {

// Catches the X protocol errors of one connection for its lifetime instead of
// letting Xlib's handler end the process. Errors of other connections go to
// the handler that was installed before. Traps may live on several threads at
// once, each for a connection of its own that only that thread uses.
class XErrorTrap {
 public:
  explicit XErrorTrap(Display* display);
  ~XErrorTrap();
  XErrorTrap(const XErrorTrap&) = delete;
  XErrorTrap& operator=(const XErrorTrap&) = delete;

  // Waits for the server to process every request sent so far, then tells
  // whether any of them failed since the trap was set or last asked.
  bool failedAfterSync();

 private:
  Display* display_;
  bool failed_ = false;
  friend int trapError(Display*, XErrorEvent*);
};

}  // namespace kelvo::platform
