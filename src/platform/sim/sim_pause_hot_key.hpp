#pragma once

#include <functional>
#include <mutex>

#include "platform/hot_key.hpp"

namespace kelvo::platform {

// The simulated pause hot key: registration always succeeds, and a test (or
// the control pipe) presses the key by hand.
class SimPauseHotKey final : public PauseHotKey {
 public:
  bool registerKey(std::function<void()> pressed) override;

  bool registered() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(pressed_);
  }

  // Runs the registered handler synchronously on the calling thread, the one
  // that receives the key; nothing before registration.
  void press();

 private:
  // The key is registered on the main thread and pressed on another.
  mutable std::mutex mutex_;
  std::function<void()> pressed_;
};

}  // namespace kelvo::platform
