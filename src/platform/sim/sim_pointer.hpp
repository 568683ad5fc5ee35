#pragma once

#include <mutex>

#include "platform/pointer.hpp"

namespace kelvo::platform {

// The simulated pointer: tests put it where they need it; it starts at the origin.
class SimPointer final : public Pointer {
 public:
  std::optional<Location> location() override {
    std::lock_guard lock(mutex_);
    return location_;
  }
  void moveTo(Location location) {
    std::lock_guard lock(mutex_);
    location_ = location;
  }

 private:
  std::mutex mutex_;
  Location location_;
};

}  // namespace kelvo::platform
