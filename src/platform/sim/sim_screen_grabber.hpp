#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/screen_grabber.hpp"
#include "platform/sim/sim_capture_script.hpp"
#include "platform/sim/sim_screens.hpp"

namespace kelvo::platform {

// Pictures of the simulated screens: the background colour with the scripted areas on top, in
// device pixels. Records every request so tests can see what was asked.
class SimScreenGrabber final : public ScreenGrabber {
 public:
  // Larger pictures are refused rather than allocated.
  static constexpr int kMaxSide = 16384;

  SimScreenGrabber(SimScreens& screens, SimCaptureScript script = {})
      : screens_(screens), script_(std::move(script)) {}

  std::optional<ScreenInfo> mainScreen() override;
  Expected<GrabbedScreen, GrabFailure> grab(const GrabRequest& request) override;

  void releaseKeptMemory() override;

  void setScript(SimCaptureScript script);
  std::vector<GrabRequest> requests() const;
  // How often releaseKeptMemory() was called.
  int releases() const;

 private:
  SimScreens& screens_;
  mutable std::mutex mutex_;
  SimCaptureScript script_;
  std::vector<GrabRequest> requests_;
  int releases_ = 0;
};

}  // namespace kelvo::platform
