#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "platform/clock.hpp"
#include "platform/executor.hpp"
#include "platform/hop.hpp"
#include "recording/recording_policy.hpp"
#include "recording/recording_writer.hpp"
#include "recording/session_recording.hpp"

namespace kelvo {

// Decides when the screen is recorded: opens a file when an agent acts, keeps capturing while
// agents act or look, pauses after kIdleTimeout without activity, closes the file
// kResumeWindow into a pause, starts a new file for another connection or once the open file
// holds kMaxSegmentSeconds of recorded time, and closes it on demand. Every closed file goes to
// the configured onFinished.
//
// An actor: every operation hops onto its own serial executor. Calls interleave only where a
// step awaits (the excluded applications, a writer starting or closing, a filter update,
// onFinished), so each step re-reads the open writer after an await.
//
// hasOpenFile() stays true until a file's close, onFinished included, is done; finishNow() also
// waits for a close that another step began.
class LiveSessionRecorder final : public SessionRecorder {
 public:
  struct Services {
    platform::Executor executor;  // the recorder's own serial executor
    platform::Clock& continuous;  // the timers
    platform::WallClock& wall;    // file names
    RecordingWriterFactory& writers;
    // The owner's mode as stored now, and the folder the files go to. Any thread.
    std::function<RecordingMode()> mode;
    std::function<std::filesystem::path()> folder;
    // Whether the screen can be captured at all. Any thread.
    std::function<bool()> screenAccess;
    // The applications to leave out of the picture (the hidden ones and this program).
    std::function<platform::Task<std::set<std::string>>()> excludedBundleIds;
    // The one line written when a recording cannot start; none: standard error.
    std::function<void(const std::string&)> systemLog = {};
  };

  explicit LiveSessionRecorder(Services services);
  ~LiveSessionRecorder() override;
  LiveSessionRecorder(const LiveSessionRecorder&) = delete;
  LiveSessionRecorder& operator=(const LiveSessionRecorder&) = delete;

  platform::Executor executor() const override { return services_.executor; }
  void configure(Configuration configuration) override;
  platform::Task<void> finishNow(bool quitting) override;
  bool hasOpenFile() const override { return hasOpenFile_.load(); }
  platform::Task<void> agentLooked() override;
  platform::Task<void> agentActed(std::optional<std::string> connectionId,
                                  std::string platformName) override;

  // Whether frames are recorded now (recorder's executor).
  bool capturing() const { return capturing_; }

 private:
  platform::Task<void> acted(std::optional<std::string> connectionId, std::string platformName);
  platform::Task<void> start(const std::optional<std::string>& connectionId,
                             const std::string& platformName);
  platform::Task<void> refreshFilterIfNeeded();
  void scheduleIdle();
  void pauseForIdle();
  platform::Task<void> finish(bool quitting);
  void setCapturing(bool capturing);
  void updateOpenFlag();

  Services services_;
  Configuration configuration_;
  std::unique_ptr<RecordingWriter> writer_;
  bool capturing_ = false;
  std::set<std::string> excludedSnapshot_;
  platform::Timer idleTimer_;
  platform::Timer closeTimer_;
  int closing_ = 0;  // closes under way
  struct CloseWaiters;
  std::unique_ptr<CloseWaiters> closeWaiters_;
  std::atomic<bool> hasOpenFile_{false};
};

}  // namespace kelvo
