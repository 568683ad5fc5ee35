#pragma once

#include <set>

#include <X11/Xlib.h>

namespace kelvo::platform {

// Follows who owns the top-level windows, for a connection that watches the root's structure:
// it asks for the property changes of every window the window manager lists (_NET_CLIENT_LIST)
// and of the root's children (frames and pop-ups), so that a window that is given its
// WM_CLASS, _GTK_APPLICATION_ID or _NET_WM_PID after it appeared is told by an event. One
// thread, the connection's.
class XOwnerWatch {
 public:
  explicit XOwnerWatch(Display* display);

  // Watches the windows that appeared since the last call; waits for the server only when it
  // asked for anything, so that every change after the call is told. Call it after the root's
  // structure or lists changed.
  void watchNewWindows();
  // Whether `event` (a PropertyNotify of a window other than the root) may change the owner of
  // a window.
  bool ownerMayHaveChanged(const XPropertyEvent& event) const;

 private:
  Display* display_;
  Atom clientList_;
  Atom identity_[3];  // WM_CLASS, _GTK_APPLICATION_ID, _NET_WM_PID
  std::set<Window> watched_;
};

}  // namespace kelvo::platform
