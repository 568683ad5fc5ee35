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
  // The simulated owner says yes to every request.
  void requestAccessibility() override {
    std::lock_guard lock(mutex_);
    ++requests_;
    access_.accessibility = true;
  }
  void requestScreenRecording() override {
    std::lock_guard lock(mutex_);
    ++requests_;
    access_.screenRecording = true;
  }
  int requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  void set(DesktopAccess access) {
    std::lock_guard lock(mutex_);
    access_ = access;
  }

 private:
  mutable std::mutex mutex_;
  DesktopAccess access_;
  int requests_ = 0;
};

}  // namespace kelvo::platform
