#include "platform/linux/x11/x_owner_watch.hpp"

#include <algorithm>
#include <iterator>
#include <vector>

#include "platform/linux/x11/x_error_trap.hpp"

#include <X11/Xatom.h>

namespace kelvo::platform {

namespace {

// More windows than any desktop has; a list beyond it is read this far.
constexpr long kMaxWindows = 65536;

std::vector<Window> clientList(Display* display, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::vector<Window> windows;
  if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, kMaxWindows, False,
                         XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
      data != nullptr && type == XA_WINDOW && format == 32) {
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    windows.assign(items, items + count);
  }
  if (data != nullptr) XFree(data);
  return windows;
}

}  // namespace

XOwnerWatch::XOwnerWatch(Display* display)
    : display_(display),
      clientList_(XInternAtom(display, "_NET_CLIENT_LIST", False)),
      identity_{XA_WM_CLASS, XInternAtom(display, "_GTK_APPLICATION_ID", False),
                XInternAtom(display, "_NET_WM_PID", False)} {}

void XOwnerWatch::watchNewWindows() {
  std::set<Window> now;
  for (const Window window : clientList(display_, clientList_)) now.insert(window);
  Window root = None;
  Window parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) &&
      children != nullptr) {
    now.insert(children, children + std::min<unsigned int>(count, kMaxWindows));
  }
  if (children != nullptr) XFree(children);
  std::vector<Window> added;
  std::set_difference(now.begin(), now.end(), watched_.begin(), watched_.end(),
                      std::back_inserter(added));
  watched_ = std::move(now);
  if (added.empty()) return;
  // A window gone meanwhile refuses the request: nothing to watch there.
  XErrorTrap trap(display_);
  for (const Window window : added) XSelectInput(display_, window, PropertyChangeMask);
  (void)trap.failedAfterSync();
}

bool XOwnerWatch::ownerMayHaveChanged(const XPropertyEvent& event) const {
  return std::find(std::begin(identity_), std::end(identity_), event.atom) != std::end(identity_);
}

}  // namespace kelvo::platform
