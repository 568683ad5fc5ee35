#include "recording/screen_recording_writer.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "desktop/screen_capture.hpp"
#include "recording/mp4_encoder.hpp"
#include "recording/recording_policy.hpp"
#include "recording/recording_timeline.hpp"

namespace kelvo {

namespace {

using Clock = std::chrono::steady_clock;

class ScreenRecordingWriter final : public RecordingWriter {
 public:
  ScreenRecordingWriter(std::optional<std::string> connectionId, std::string platformName,
                        std::set<std::string> excluded,
                        std::unique_ptr<platform::ScreenGrabber> grabber,
                        platform::Workspace& workspace, platform::ScreenInfo screen,
                        std::unique_ptr<Mp4Encoder> encoder)
      : connectionId_(std::move(connectionId)),
        platformName_(std::move(platformName)),
        excluded_(std::move(excluded)),
        grabber_(std::move(grabber)),
        workspace_(workspace),
        screen_(screen),
        encoder_(std::move(encoder)),
        origin_(Clock::now()) {
    thread_ = std::thread([this] { run(); });
  }

  ~ScreenRecordingWriter() override { stop(); }

  const std::optional<std::string>& connectionId() const override { return connectionId_; }

  void pause() override {
    std::lock_guard lock(mutex_);
    capturing_ = false;
  }

  void resume() override {
    std::lock_guard lock(mutex_);
    capturing_ = true;
    timeline_.resumed();
  }

  double recordedSeconds() override {
    std::lock_guard lock(mutex_);
    return timeline_.recordedSeconds();
  }

  platform::Task<void> updateFilter(std::set<std::string> excludedBundleIds) override {
    std::lock_guard lock(mutex_);
    excluded_ = std::move(excludedBundleIds);
    pidsDue_ = true;
    co_return;
  }

  platform::Task<std::optional<FinishedRecording>> finish() override {
    stop();
    std::lock_guard lock(mutex_);
    if (!timeline_.started() || !wroteFrame_ || encoderFailed_) {
      encoder_->discard();
      co_return std::nullopt;
    }
    if (!encoder_->complete()) co_return std::nullopt;
    co_return FinishedRecording{.path = encoder_->path().string(),
                                .connectionId = connectionId_,
                                .platformName = platformName_,
                                .durationSeconds = timeline_.durationSeconds()};
  }

 private:
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // The capture loop: one grab per frame interval while capturing.
  void run() {
    auto next = Clock::now();
    std::vector<std::uint8_t> previous;
    std::set<std::int32_t> pids;
    int ticks = 0;
    // The last grab's painted-out and lifted areas, and whether its picture reached the file (or
    // matched the last one that did): until then a quiet screen is grabbed again all the same.
    platform::GrabRequest last;
    bool settled = false;
    while (true) {
      std::optional<std::set<std::string>> excluded;
      {
        std::unique_lock lock(mutex_);
        if (wake_.wait_until(lock, next, [this] { return stopping_; })) return;
        if (!capturing_ || encoderFailed_) {
          next = Clock::now() + RecordingTimeline::kFrameInterval;
          continue;
        }
        if (pidsDue_ || ticks % RecordingPlan::kFramesPerSecond == 0) excluded = excluded_;
        pidsDue_ = false;
      }
      next += RecordingTimeline::kFrameInterval;
      if (next < Clock::now()) next = Clock::now();  // a slow frame does not cause a burst
      if (excluded) pids = excludedPids(*excluded);
      ++ticks;

      platform::GrabRequest request{
          .displayId = screen_.displayId, .blanked = {}, .showCursor = true};
      auto windows = workspace_.windows(true);
      if (!windows) continue;  // hidden windows cannot be found: no picture
      request.blanked = ScreenCapture::paintedOutAreas(*windows, pids);
      request.lifted = ScreenCapture::liftedWindows(*windows);
      // Nothing drawn and the same windows left out: the picture would be the last one.
      const bool drawn = grabber_->mayHaveChanged();
      if (settled && !drawn && request.blanked == last.blanked && request.lifted == last.lifted) {
        continue;
      }
      last.blanked = request.blanked;
      last.lifted = request.lifted;
      settled = false;
      const auto captured =
          std::chrono::duration_cast<RecordingTimeline::Duration>(Clock::now() - origin_);
      auto grabbed = grabber_->grab(request);
      if (!grabbed) continue;
      auto& image = grabbed.value().image;
      // Only a changed picture is a new frame.
      if (image.pixels == previous) {
        settled = true;
        continue;
      }

      std::unique_lock lock(mutex_);
      if (!capturing_) continue;
      const auto at = timeline_.place(captured);
      if (!at) continue;
      lock.unlock();
      const bool added = encoder_->add(image, *at);
      lock.lock();
      if (!added) {
        encoderFailed_ = true;
        continue;
      }
      timeline_.written(*at);
      wroteFrame_ = true;
      lock.unlock();
      previous = std::move(image.pixels);
      settled = true;
    }
  }

  // This program and every running application whose identifier is excluded.
  std::set<std::int32_t> excludedPids(const std::set<std::string>& excluded) {
    std::set<std::int32_t> pids{workspace_.ownPid()};
    for (const auto& app : workspace_.runningApplications()) {
      if (app.bundleId && excluded.contains(*app.bundleId)) pids.insert(app.pid);
    }
    return pids;
  }

  const std::optional<std::string> connectionId_;
  const std::string platformName_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::set<std::string> excluded_;
  bool pidsDue_ = true;
  bool capturing_ = true;
  bool stopping_ = false;
  bool encoderFailed_ = false;
  bool wroteFrame_ = false;
  RecordingTimeline timeline_;
  std::unique_ptr<platform::ScreenGrabber> grabber_;
  platform::Workspace& workspace_;
  const platform::ScreenInfo screen_;
  std::unique_ptr<Mp4Encoder> encoder_;
  const Clock::time_point origin_;
  std::thread thread_;
};

}  // namespace

platform::Task<Expected<std::unique_ptr<RecordingWriter>, std::string>>
ScreenRecordingWriterFactory::start(std::filesystem::path file,
                                    std::optional<std::string> connectionId,
                                    std::string platformName,
                                    std::set<std::string> excludedBundleIds) {
  auto grabber = services_.newGrabber ? services_.newGrabber() : nullptr;
  if (!grabber) co_return Unexpected(std::string("the screen cannot be captured"));
  const auto screen = grabber->mainScreen();
  if (!screen) co_return Unexpected(std::string("there is no screen to record"));
  const auto size = RecordingPlan::size(static_cast<std::int64_t>(screen->width),
                                        static_cast<std::int64_t>(screen->height));
  auto encoder =
      Mp4Encoder::open(file, Mp4Encoder::Settings{
                                 .width = static_cast<int>(size.width),
                                 .height = static_cast<int>(size.height),
                                 .bitRate = RecordingPlan::bitRate(size.width, size.height),
                                 .framesPerSecond = RecordingPlan::kFramesPerSecond,
                                 .keyFrameInterval = RecordingPlan::kKeyFrameInterval,
                             });
  if (!encoder) co_return Unexpected(std::move(encoder.error()));
  co_return std::unique_ptr<RecordingWriter>(std::make_unique<ScreenRecordingWriter>(
      std::move(connectionId), std::move(platformName), std::move(excludedBundleIds),
      std::move(grabber), services_.workspace, *screen, std::move(std::move(encoder).value())));
}

}  // namespace kelvo
