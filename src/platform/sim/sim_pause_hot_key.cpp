#include "platform/sim/sim_pause_hot_key.hpp"

#include <utility>

namespace kelvo::platform {

bool SimPauseHotKey::registerKey(std::function<void()> pressed) {
  std::lock_guard lock(mutex_);
  pressed_ = std::move(pressed);
  return true;
}

void SimPauseHotKey::press() {
  std::function<void()> handler;
  {
    // A copy, so a handler that registers again does not destroy itself mid-call.
    std::lock_guard lock(mutex_);
    handler = pressed_;
  }
  if (handler) handler();
}

}  // namespace kelvo::platform
