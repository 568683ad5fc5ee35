#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.hpp"
#include "platform/executor.hpp"
#include "platform/hot_key.hpp"
#include "platform/task.hpp"

namespace kelvo {

class AgentRuntime;
class AgentState;
class ClipboardWatcher;
class QueueCoordinator;
class SessionRecorder;

// The application's start, its link addresses, its pause hot key and its way out.
// Main thread only.
class AppDelegate final {
 public:
  // How a quit request is answered: at once, or once the open recording is finished (the
  // delegate then calls Services::replyToTerminate).
  enum class TerminateReply { now, later };

  static constexpr auto kTerminationWait = std::chrono::seconds(2);
  // The longest termination waits for the service to hear the socket's goodbye: long enough for
  // the close frame and its answer on any usable network, short enough that a dead one cannot
  // hold the quit.
  static constexpr auto kConnectionCloseWait = std::chrono::seconds(1);
  // The longest a quit waits for the open recording to be finished (a hung disk can stall its
  // close for good); the recording is then left as it is.
  static constexpr auto kRecordingQuitWait = std::chrono::seconds(10);

  struct Services {
    ClipboardWatcher& clipboardWatcher;
    AgentState& state;
    QueueCoordinator& queueCoordinator;
    AgentRuntime& runtime;
    platform::PauseHotKey& hotKey;
    SessionRecorder& recorder;
    platform::Executor main;
    // Bounds the quit's wait for the recording.
    platform::Clock& monotonic;
    // Told once the shared state is restored: what it logs then follows the restored entries.
    std::function<void()> stateRestored = {};
    // Starts watching the screen parameters (the heartbeat's display), beside the shared state.
    std::function<void()> watchScreens = {};
    // Starts the working indicator.
    std::function<void()> startIndicator = {};
    // Decides at launch whether the program runs from its installed location (the mover).
    std::function<void()> checkLocation = {};
    // Sets the updater up (start sequence, after the pause key).
    std::function<void()> startUpdater = {};
    // Installs an update that waits for the quit; called at termination.
    std::function<void()> installUpdateOnQuit = {};
    // Begins linking with a token; the token of a link begun and not finished.
    std::function<void(const std::string& token)> beginLink = {};
    // Told on the main thread just before the pause key toggles the pause switch.
    std::function<void()> pauseKeyPressed = {};
    std::function<std::optional<std::string>()> linkPendingToken = {};
    // Answers a quit request that was answered `later`: true lets the application end.
    std::function<void(bool)> replyToTerminate = {};
    // Switches off what the application turned on in other applications; awaited at most 2 s
    // at termination. Empty: nothing to switch off.
    std::function<void(std::function<void()> done)> switchOffAccessibility = {};
    // Closes the socket to the service (AgentRuntime::closeConnection); awaited at most
    // kConnectionCloseWait at termination, beside the switch-off. Empty: nothing to close.
    std::function<void(std::function<void()> closed)> closeConnection = {};
  };

  explicit AppDelegate(Services services);
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  // Schedules the start sequence for a later turn of the main thread.
  void applicationDidFinishLaunching();
  // The start sequence, in its fixed order. Runs once.
  void startAgent();
  bool started() const { return started_; }

  // Link addresses handed over together: the last "kelvo://link?token=…" among them begins a link
  // (once started) or waits for the start (where a later one replaces it); the others and
  // anything else are skipped.
  void open(const std::vector<std::string>& urls);
  // The token of a link address, when it is one.
  static std::optional<std::string> linkToken(std::string_view url);
  const std::optional<std::string>& pendingLinkToken() const { return pendingLinkToken_; }

  bool hotKeyRegistered() const { return hotKeyRegistered_; }

  // A request while an earlier one waits for the recording ends the program at once: the owner
  // (or the system) asked again, and waiting longer helps nobody.
  TerminateReply applicationShouldTerminate();
  // True when the program quits before the open recording was finished (its thread may still
  // be in the file's close).
  bool recordingUnfinished() const { return quitWait_ && !quitWait_->finished; }
  // Blocks the main thread while the accessibility switch-off (at most 2 s) and the socket's
  // close (at most kConnectionCloseWait) run elsewhere, side by side.
  void applicationWillTerminate();

 private:
  void registerPauseHotKey();
  void handlePendingLinkIfNeeded();

  // A quit held for the open recording: answered once, by the recorder or by the time limit.
  struct QuitWait {
    bool finished = false;  // the recorder is done
    bool answered = false;
  };

  Services services_;
  bool started_ = false;
  bool hotKeyRegistered_ = false;
  std::optional<std::string> pendingLinkToken_;
  std::shared_ptr<QuitWait> quitWait_;
  std::unique_ptr<platform::Timer> quitTimer_;
};

}  // namespace kelvo
