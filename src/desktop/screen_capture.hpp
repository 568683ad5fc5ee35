#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/hidden_apps_store.hpp"
#include "platform/clock.hpp"
#include "platform/executor.hpp"
#include "platform/screen_grabber.hpp"
#include "platform/task.hpp"
#include "platform/workspace.hpp"
#include "protocol/screenshot_model.hpp"

namespace kelvo {

// Takes screenshots of the main screen with the hidden applications' windows and this
// application's own windows painted out, and encodes them as JPEG or PNG.
//
// An actor: every operation hops onto its own serial executor, whatever executor awaits it, and
// the grabber is only ever used there. It keeps no state between captures: each one measures
// the screen, reads the hidden list and the window list afresh. Given an idle clock, it has the
// grabber give back its kept memory once no capture has started for kReleaseAfterIdle.
//
// Refusals are AgentErrorException: machineUnavailable (no screen), permissionMissing (the
// display cannot be captured at all), internalError (encoding failed). A capture the display
// broke off is a std::runtime_error.
class ScreenCapture {
 public:
  // This application's own identifier, always left out of the picture.
  static constexpr std::string_view kOwnBundleId = "dev.kelvo.agent";

  static constexpr platform::Duration kReleaseAfterIdle = std::chrono::seconds(10);

  ScreenCapture(HiddenAppsStore& hiddenApps, platform::ScreenGrabber& grabber,
                platform::Workspace& workspace, platform::Executor executor,
                platform::Clock* idleClock = nullptr);

  const platform::Executor& executor() const { return executor_; }

  // The main screen: its size in points (truncated toward zero), pixels per point and id.
  platform::Task<DisplayInfo> displayInfo();
  platform::Task<CapturedImage> capture(ScreenshotParams options);

  // The size the picture is made at: the screen's width in points, or maxWidth when smaller
  // (never scaled up), and the height in proportion, rounded half away from zero; both at least 1.
  struct PictureSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
    friend bool operator==(const PictureSize&, const PictureSize&) = default;
  };
  static PictureSize pictureSize(const DisplayInfo& display, std::optional<std::int64_t> maxWidth);

  // The areas to paint out: of every window owned by one of `pids` (windows front to back), the
  // part not covered by a window in front of it. Overlays (level 1000 and above) cover nothing:
  // they let the windows below show through.
  static std::vector<base::Rect> paintedOutAreas(const std::vector<platform::WindowEntry>& windows,
                                                 const std::set<std::int32_t>& pids);
  // This application's overlays (level 1000 and above): left out of pictures with what lies
  // under them shown in their place.
  static std::vector<std::uint64_t> liftedWindows(
      const std::vector<platform::WindowEntry>& windows);

 private:
  DisplayInfo measure();
  // The identifiers left out of pictures (the hidden ones and this application's) and the
  // running applications among them.
  struct Excluded {
    std::set<std::string> bundleIds;
    std::vector<platform::RunningApplication> applications;
  };
  platform::Task<Excluded> excludedApplications();
  platform::Task<CapturedImage> captureHere(const ScreenshotParams& options);

  HiddenAppsStore& hiddenApps_;
  platform::ScreenGrabber& grabber_;
  platform::Workspace& workspace_;
  platform::Executor executor_;
  std::unique_ptr<platform::Timer> idleTimer_;  // only used on executor_
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kelvo
