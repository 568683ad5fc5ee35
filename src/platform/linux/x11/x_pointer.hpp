#pragma once

#include <mutex>

#include "platform/pointer.hpp"

struct _XDisplay;  // Xlib's Display

namespace kelvo::platform {

// Where the pointer is on the default root window of `display`; none when it is on another
// screen.
std::optional<Pointer::Location> pointerOnRoot(_XDisplay* display);

// The pointer of the X display, asked over a connection of its own.
class XPointer final : public Pointer {
 public:
  XPointer();
  ~XPointer() override;
  XPointer(const XPointer&) = delete;
  XPointer& operator=(const XPointer&) = delete;

  std::optional<Location> location() override;

 private:
  std::mutex mutex_;
  void* display_ = nullptr;  // Display*, kept out of this header
};

}  // namespace kelvo::platform
