#pragma once

#include <functional>

#include "platform/hot_key.hpp"

namespace kelvo::platform {

// The simulated pause hot key: registration always succeeds, and a test (or
// the control pipe) presses the key by hand.
class SimPauseHotKey final : public PauseHotKey {
 public:
  bool registerKey(std::function<void()> pressed) override;

  bool registered() const { return static_cast<bool>(pressed_); }

  // Runs the registered handler synchronously; nothing before registration.
  // Call it on the thread that plays the main thread.
  void press();

 private:
  std::function<void()> pressed_;
};

}  // namespace kelvo::platform
