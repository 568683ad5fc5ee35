#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

  struct Services {
    ClipboardWatcher& clipboardWatcher;
    AgentState& state;
    QueueCoordinator& queueCoordinator;
    AgentRuntime& runtime;
    platform::PauseHotKey& hotKey;
    SessionRecorder& recorder;
    platform::Executor main;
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
  };

  explicit AppDelegate(Services services);
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  // Schedules the start sequence for a later turn of the main thread.
  void applicationDidFinishLaunching();
  // The start sequence, in its fixed order. Runs once.
  void startAgent();
  bool started() const { return started_; }

  // Link addresses, in order: "kelvo://link?token=…" begins a link (once started) or waits for
  // the start (the last one wins); anything else is skipped.
  void open(const std::vector<std::string>& urls);
  // The token of a link address, when it is one.
  static std::optional<std::string> linkToken(std::string_view url);
  const std::optional<std::string>& pendingLinkToken() const { return pendingLinkToken_; }

  bool hotKeyRegistered() const { return hotKeyRegistered_; }

  TerminateReply applicationShouldTerminate();
  // Blocks the main thread for at most 2 s while the accessibility switch-off runs elsewhere.
  void applicationWillTerminate();

 private:
  void registerPauseHotKey();
  void handlePendingLinkIfNeeded();

  Services services_;
  bool started_ = false;
  bool hotKeyRegistered_ = false;
  std::optional<std::string> pendingLinkToken_;
};

}  // namespace kelvo
