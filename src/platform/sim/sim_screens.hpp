#pragma once

#include <mutex>
#include <vector>

#include "platform/screens.hpp"

namespace kelvo::platform {

// The screen the simulated desktop starts with unless its scenario says
// otherwise.
inline constexpr ScreenInfo kSimMainScreen{
    .width = 1920, .height = 1080, .scaleFactor = 1, .displayId = 1};

// The simulated screens. Tests replace the list; list() may be read on any
// thread here, unlike on a real desktop.
class SimScreens final : public Screens {
 public:
  explicit SimScreens(std::vector<ScreenInfo> screens = {kSimMainScreen})
      : screens_(std::move(screens)) {}

  std::vector<ScreenInfo> list() override;

  // Replaces the list (main screen first; empty: no screen) and then emits
  // changed() synchronously on the calling thread: call it on the thread that
  // plays the main thread in the test.
  void setScreens(std::vector<ScreenInfo> screens);

 private:
  std::mutex mutex_;
  std::vector<ScreenInfo> screens_;
};

}  // namespace kelvo::platform
