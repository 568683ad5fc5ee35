#include "recording/screen_recording_writer.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "desktop/hidden_app_guard.hpp"
#include "desktop/screen_capture.hpp"
#include "recording/last_picture.hpp"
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
                        std::unique_ptr<Mp4Encoder> encoder, OpenRecordings* openFiles)
      : connectionId_(std::move(connectionId)),
        platformName_(std::move(platformName)),
        excluded_(std::move(excluded)),
        grabber_(std::move(grabber)),
        workspace_(workspace),
        screen_(screen),
        encoder_(std::move(encoder)),
        openFiles_(openFiles),
        origin_(Clock::now()) {
    if (openFiles_) openFiles_->opened(encoder_->path());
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
    const auto path = encoder_->path();
    if (!timeline_.started() || !wroteFrame_) {
      encoder_->discard();
      if (openFiles_) openFiles_->closed(path);
      co_return std::nullopt;
    }
    // After a failed write (a full disk) the fragments written before stay and play; the file
    // stays noted as open, so the next start tells that it was cut short.
    if (!encoder_->complete() || encoderFailed_) co_return std::nullopt;
    if (openFiles_) openFiles_->closed(path);
    co_return FinishedRecording{.path = path.string(),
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

  // The capture loop: one grab per frame interval while capturing. What may have changed is
  // asked first, as that costs one round trip: on a still screen with the same windows a tick
  // reads neither the window list nor the picture.
  void run() {
    auto next = Clock::now();
    LastPicture previous;
    std::set<std::int32_t> pids;
    // The grab asked for: its painted-out and lifted areas are those of the window list as last
    // read, which is read again once windows came, went or moved, or the excluded processes
    // changed. The picture stays in the grabber's memory: compared there with the last one kept,
    // and only its changed rows are converted for the encoder.
    platform::GrabRequest request{
        .displayId = screen_.displayId, .blanked = {}, .showCursor = true, .borrowPixels = true};
    bool windowsDue = true;
    bool pidsDue = true;
    // Whether the last grab's picture reached the file (or matched the last one that did):
    // until then a quiet screen is grabbed again all the same.
    bool settled = false;
    while (true) {
      {
        std::unique_lock lock(mutex_);
        if (wake_.wait_until(lock, next, [this] { return stopping_; })) return;
        if (!capturing_ || encoderFailed_) {
          next = Clock::now() + RecordingTimeline::kFrameInterval;
          continue;
        }
        pidsDue = std::exchange(pidsDue_, false) || pidsDue;
      }
      next += RecordingTimeline::kFrameInterval;
      if (next < Clock::now()) next = Clock::now();  // a slow frame does not cause a burst

      const bool drawn = grabber_->mayHaveChanged();
      // A window that came, or whose owner was just told, may be an excluded application's:
      // its processes are found again before the next picture.
      if (grabber_->windowsMayHaveChanged()) windowsDue = pidsDue = true;
      if (pidsDue) {
        auto found = excludedPids();
        pidsDue = false;
        if (found != pids) {
          pids = std::move(found);
          windowsDue = true;
        }
      }
      if (settled && !drawn && !windowsDue) {
        repeatIfStill();
        continue;
      }
      if (windowsDue) {
        auto windows = workspace_.windows(true);
        if (!windows) continue;  // hidden windows cannot be found: no picture
        auto blanked = ScreenCapture::paintedOutAreas(*windows, pids);
        auto lifted = ScreenCapture::liftedWindows(*windows);
        windowsDue = false;
        // Nothing drawn and the same windows left out: the picture would be the last one.
        if (settled && !drawn && blanked == request.blanked && lifted == request.lifted) {
          repeatIfStill();
          continue;
        }
        request.blanked = std::move(blanked);
        request.lifted = std::move(lifted);
      }
      settled = false;
      const auto taken = Clock::now();
      auto grabbed = grabber_->grab(request);
      if (!grabbed) continue;
      const auto& image = grabbed.value().image;
      // Only a changed picture is a new frame.
      const auto changed = previous.changedRows(image);
      if (!changed) {
        settled = true;
        repeatIfStill();
        continue;
      }
      if (!writeFrame(taken, [&](auto at) { return encoder_->add(image, at, *changed); })) {
        continue;
      }
      previous.keep(image, *changed);
      settled = true;
    }
  }

  // Writes the last frame again once the screen has stood still for kStillRepeat.
  void repeatIfStill() {
    const auto now = Clock::now();
    if (!lastFrame_ || now - *lastFrame_ < ScreenRecordingWriterFactory::kStillRepeat) return;
    writeFrame(now, [&](auto at) { return encoder_->repeat(at); });
  }

  // Places a frame taken at `taken` on the timeline and has `encode` write it at its time. False
  // when it was not written (paused meanwhile, not later than the last frame, or encoding
  // failed).
  template <class Encode>
  bool writeFrame(Clock::time_point taken, Encode encode) {
    const auto captured = std::chrono::duration_cast<RecordingTimeline::Duration>(taken - origin_);
    std::unique_lock lock(mutex_);
    if (!capturing_) return false;
    const auto at = timeline_.place(captured);
    if (!at) return false;
    lock.unlock();
    const bool added = encode(*at);
    lock.lock();
    if (!added) {
      encoderFailed_ = true;
      return false;
    }
    timeline_.written(*at);
    wroteFrame_ = true;
    lastFrame_ = taken;
    return true;
  }

  // This program and every running application whose identifier is excluded.
  std::set<std::int32_t> excludedPids() {
    std::set<std::string> excluded;
    {
      std::lock_guard lock(mutex_);
      excluded = excluded_;
    }
    std::set<std::int32_t> pids = processesOf(workspace_.runningApplications(), excluded);
    pids.insert(workspace_.ownPid());
    return pids;
  }

  const std::optional<std::string> connectionId_;
  const std::string platformName_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::set<std::string> excluded_;
  bool pidsDue_ = false;
  bool capturing_ = true;
  bool stopping_ = false;
  bool encoderFailed_ = false;
  bool wroteFrame_ = false;
  RecordingTimeline timeline_;
  std::unique_ptr<platform::ScreenGrabber> grabber_;
  platform::Workspace& workspace_;
  const platform::ScreenInfo screen_;
  std::unique_ptr<Mp4Encoder> encoder_;
  OpenRecordings* const openFiles_;
  const Clock::time_point origin_;
  std::optional<Clock::time_point> lastFrame_;  // when the last frame written was taken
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
      std::move(grabber), services_.workspace, *screen, std::move(encoder.value()),
      services_.openFiles));
}

}  // namespace kelvo
