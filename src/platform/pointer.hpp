#pragma once

#include <optional>

namespace kelvo::platform {

// The mouse pointer.
class Pointer {
 public:
  struct Location {
    double x = 0;
    double y = 0;
    friend bool operator==(const Location&, const Location&) = default;
  };

  virtual ~Pointer() = default;
  // Where the pointer is, in screen points (X root coordinates); nothing when the display cannot
  // be asked. Any thread.
  virtual std::optional<Location> location() = 0;
};

}  // namespace kelvo::platform
