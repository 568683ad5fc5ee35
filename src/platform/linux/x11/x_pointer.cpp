#include "platform/linux/x11/x_pointer.hpp"

#include <X11/Xlib.h>

namespace kelvo::platform {

XPointer::XPointer() : display_(XOpenDisplay(nullptr)) {}

XPointer::~XPointer() {
  if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
}

std::optional<Pointer::Location> pointerOnRoot(Display* display) {
  Window root = 0;
  Window child = 0;
  int rootX = 0;
  int rootY = 0;
  int windowX = 0;
  int windowY = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &windowX,
                     &windowY, &mask)) {
    return std::nullopt;
  }
  return Pointer::Location{static_cast<double>(rootX), static_cast<double>(rootY)};
}

std::optional<Pointer::Location> XPointer::location() {
  std::lock_guard lock(mutex_);
  auto* display = static_cast<Display*>(display_);
  if (display == nullptr) return std::nullopt;
  return pointerOnRoot(display);
}

}  // namespace kelvo::platform
