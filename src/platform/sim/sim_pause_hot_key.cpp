#include "platform/sim/sim_pause_hot_key.hpp"

#include <utility>

namespace kelvo::platform {

bool SimPauseHotKey::registerKey(std::function<void()> pressed) {
  pressed_ = std::move(pressed);
  return true;
}

void SimPauseHotKey::press() {
  // A copy, so a handler that registers again does not destroy itself mid-call.
  if (auto handler = pressed_) handler();
}

}  // namespace kelvo::platform
