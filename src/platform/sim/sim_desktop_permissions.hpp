#pragma once

#include <mutex>

#include "platform/desktop_permissions.hpp"

namespace kelvo::platform {

// Simulated permissions, both granted unless the scenario or a test says otherwise. current()
// on any thread; the changes on the main thread, which tell of themselves there at once.
class SimDesktopPermissions final : public DesktopPermissions {
 public:
  explicit SimDesktopPermissions(DesktopAccess access = {true, true}) : access_(access) {}

  DesktopAccess current() const override {
    std::lock_guard lock(mutex_);
    return access_;
  }
  // The simulated owner says yes to every request.
  void requestAccessibility() override {
    change([](DesktopAccess& access, int& requests) {
      ++requests;
      access.accessibility = true;
    });
  }
  void requestScreenRecording() override {
    change([](DesktopAccess& access, int& requests) {
      ++requests;
      access.screenRecording = true;
    });
  }
  int requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  void set(DesktopAccess access) {
    change([access](DesktopAccess& stored, int&) { stored = access; });
  }

 private:
  template <class F>
  void change(F&& edit) {
    bool differs = false;
    {
      std::lock_guard lock(mutex_);
      const DesktopAccess before = access_;
      edit(access_, requests_);
      differs = access_ != before;
    }
    // Outside the lock: a listener reads current().
    if (differs) changed_();
  }

  mutable std::mutex mutex_;
  DesktopAccess access_;
  int requests_ = 0;
};

}  // namespace kelvo::platform
