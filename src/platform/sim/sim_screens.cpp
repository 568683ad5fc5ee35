#include "platform/sim/sim_screens.hpp"

#include <utility>

namespace kelvo::platform {

std::vector<ScreenInfo> SimScreens::list() {
  std::lock_guard lock(mutex_);
  return screens_;
}

void SimScreens::setScreens(std::vector<ScreenInfo> screens) {
  {
    std::lock_guard lock(mutex_);
    screens_ = std::move(screens);
  }
  changed_();
}

}  // namespace kelvo::platform
