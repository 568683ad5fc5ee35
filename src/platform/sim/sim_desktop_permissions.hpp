#pragma once

#include <mutex>

#include "platform/desktop_permissions.hpp"

namespace kelvo::platform {

// Simulated permissions, both granted unless the scenario or a test says
// otherwise. Thread-safe.
class SimDesktopPermissions final : public DesktopPermissions {
 public:
  explicit SimDesktopPermissions(DesktopAccess access = {true, true}) : access_(access) {}

  DesktopAccess current() const override {
    std::lock_guard lock(mutex_);
    return access_;
  }
  void set(DesktopAccess access) {
    std::lock_guard lock(mutex_);
    access_ = access;
  }

 private:
  mutable std::mutex mutex_;
  DesktopAccess access_;
};

}  // namespace kelvo::platform
