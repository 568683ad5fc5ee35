#include "recording/live_session_recorder.hpp"

#include <cerrno>
#include <iostream>
#include <system_error>

#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/redirect_error.hpp>

#include "base/posix_file.hpp"

namespace kelvo {

using platform::Task;

struct LiveSessionRecorder::CloseWaiters {
  explicit CloseWaiters(const platform::Executor& executor) : done(executor) {}
  // Nothing is ever sent: cancelled when the last close under way is done, which ends every
  // wait. A channel, not a timer: a timer would give the executor's pool a reactor, whose
  // thread then wakes for nothing whenever another thread of the pool runs work.
  boost::asio::experimental::channel<void(boost::system::error_code)> done;
};

LiveSessionRecorder::LiveSessionRecorder(Services services)
    : services_(std::move(services)),
      idleTimer_(services_.continuous, services_.executor),
      closeTimer_(services_.continuous, services_.executor),
      closeWaiters_(std::make_unique<CloseWaiters>(services_.executor)) {}

LiveSessionRecorder::~LiveSessionRecorder() = default;

void LiveSessionRecorder::configure(Configuration configuration) {
  configuration_ = std::move(configuration);
}

Task<void> LiveSessionRecorder::agentActed(std::optional<std::string> connectionId,
                                           std::string platformName) {
  co_await platform::runOn(services_.executor,
                           [this, &connectionId, &platformName]() -> Task<void> {
                             co_await acted(std::move(connectionId), std::move(platformName));
                           });
}

Task<void> LiveSessionRecorder::acted(std::optional<std::string> connectionId,
                                      std::string platformName) {
  if (services_.mode() == RecordingMode::off) co_return;
  if (!services_.screenAccess()) co_return;
  if (!writer_) {
    co_await start(connectionId, platformName);
    scheduleIdle();
    co_return;
  }
  if (writer_->connectionId() != connectionId ||
      writer_->recordedSeconds() >= RecordingPlan::kMaxSegmentSeconds) {
    co_await finish(false);
    if (!writer_) {
      co_await start(connectionId, platformName);
      scheduleIdle();
      co_return;
    }
  }
  co_await refreshFilterIfNeeded();
  if (!capturing_) {
    if (writer_) writer_->resume();
    setCapturing(true);
  }
  scheduleIdle();
}

Task<void> LiveSessionRecorder::agentLooked() {
  co_await platform::runOn(services_.executor, [this]() -> Task<void> {
    if (writer_ && capturing_) scheduleIdle();
    co_return;
  });
}

Task<void> LiveSessionRecorder::finishNow(bool quitting) {
  co_await platform::runOn(services_.executor, [this, quitting]() -> Task<void> {
    co_await finish(quitting);
    // A close begun by a timer, a rollover or the pause hook is waited for as well, so that the
    // caller may rely on every file being complete.
    while (closing_ > 0) {
      boost::system::error_code ignored;
      co_await closeWaiters_->done.async_receive(
          boost::asio::redirect_error(boost::asio::use_awaitable, ignored));
    }
  });
}

Task<void> LiveSessionRecorder::start(const std::optional<std::string>& connectionId,
                                      const std::string& platformName) {
  auto excluded = co_await services_.excludedBundleIds();
  const auto folder = services_.folder();
  const auto log = [this](const std::string& reason) {
    const std::string line = "Kelvo: recording did not start: " + reason;
    if (services_.systemLog) {
      services_.systemLog(line);
    } else {
      std::cerr << line << std::endl;
    }
  };
  if (folder.empty()) {
    log("there is no videos folder");
    co_return;
  }
  // Recordings show the owner's screen: folders made for them are the owner's alone.
  if (!base::makePrivateFolders(folder)) {
    log(std::error_code(errno, std::generic_category()).message());
    co_return;
  }
  const auto file = folder / RecordingPlan::fileName(services_.wall.now(), platformName);
  auto started = co_await services_.writers.start(file, connectionId, platformName, excluded);
  if (!started) {
    log(started.error());
    co_return;
  }
  if (writer_) {
    // Another step opened a file while this one started: keep that one and close this.
    auto extra = std::move(started.value());
    co_await extra->finish();
    co_return;
  }
  writer_ = std::move(started.value());
  excludedSnapshot_ = std::move(excluded);
  updateOpenFlag();
  setCapturing(true);
}

Task<void> LiveSessionRecorder::refreshFilterIfNeeded() {
  auto excluded = co_await services_.excludedBundleIds();
  if (excluded == excludedSnapshot_) co_return;
  if (!writer_) co_return;
  excludedSnapshot_ = excluded;
  co_await writer_->updateFilter(std::move(excluded));
}

void LiveSessionRecorder::scheduleIdle() {
  idleTimer_.cancel();
  closeTimer_.cancel();
  platform::spawn(services_.executor, [this, timer = &idleTimer_]() -> Task<void> {
    if (co_await platform::sleepFor(*timer, RecordingPlan::kIdleTimeout)) pauseForIdle();
  });
}

void LiveSessionRecorder::pauseForIdle() {
  if (!writer_ || !capturing_) return;
  writer_->pause();
  setCapturing(false);
  platform::spawn(services_.executor, [this, timer = &closeTimer_]() -> Task<void> {
    if (co_await platform::sleepFor(*timer, RecordingPlan::kResumeWindow)) co_await finish(false);
  });
}

Task<void> LiveSessionRecorder::finish(bool quitting) {
  idleTimer_.cancel();
  closeTimer_.cancel();
  if (!writer_) co_return;
  auto writer = std::move(writer_);
  ++closing_;
  setCapturing(false);
  auto recording = co_await writer->finish();
  writer.reset();
  if (recording && configuration_.onFinished) {
    try {
      co_await configuration_.onFinished(std::move(*recording), quitting);
    } catch (const std::exception&) {
      // The handling reports through the activity log; the recorder goes on.
    }
  }
  if (--closing_ == 0) closeWaiters_->done.cancel();
  updateOpenFlag();
}

void LiveSessionRecorder::setCapturing(bool capturing) {
  capturing_ = capturing;
  if (configuration_.onCapturingChanged) configuration_.onCapturingChanged(capturing);
}

void LiveSessionRecorder::updateOpenFlag() {
  hasOpenFile_ = writer_ != nullptr || closing_ > 0;
}

}  // namespace kelvo
