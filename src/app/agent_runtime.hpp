#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "base/locked_box.hpp"
#include "commands/agent_mode.hpp"
#include "platform/agent_input_record.hpp"
#include "platform/backend.hpp"
#include "platform/bundle_info.hpp"
#include "platform/clock.hpp"
#include "platform/executor.hpp"
#include "platform/screens.hpp"
#include "platform/settings_store.hpp"
#include "protocol/rpc_frame.hpp"
#include "recording/recording_state.hpp"
#include "recording/session_recording.hpp"

namespace kelvo {

class AgentCursorModel;
class AgentCursorOverlay;
class AgentCursorPanel;
class AgentState;
class KeyringAccess;
class ConfirmationPresenter;
class TreeCapturing;
class ElectronAccessibility;
class GatewayClient;
class HiddenAppsStore;
class HeartbeatBuilder;
class NetworkContext;
class RouterStateAdapter;
class RpcRouter;

// The owner of what serves the service's requests: the gateway client and the request router,
// with the process-wide hooks that keep them in step with the computer (pause, keep-awake,
// recording housekeeping, network and wake). Main thread only; start() runs once.
class AgentRuntime final {
 public:
  static constexpr auto kHousekeepingInterval = std::chrono::seconds(600);
  // How often a keyring that does not answer is asked again: no signal tells when it answers.
  static constexpr auto kKeyringRetryInterval = std::chrono::seconds(5);

  // What the runtime runs on. Everything must outlive the runtime.
  struct Services {
    AgentState& state;
    HeartbeatBuilder& heartbeat;
    platform::SettingsStore& settings;
    const platform::BundleInfo& bundle;
    // The machine token, read and deleted off the main thread.
    KeyringAccess& keyring;
    // The desktop: login session (wake), keep-awake, network path, permissions, and what the
    // requests see and read.
    platform::Backend& backend;
    NetworkContext& network;
    platform::Clock& continuous;
    platform::Clock& monotonic;
    platform::WallClock& wall;
    platform::Executor main;
    // Makes a new serial executor for each actor (client, router, network queue).
    std::function<platform::Executor()> makeSerialExecutor;
    SessionRecorder& recorder;
    RecordingUploader& uploader;
    RecordingRetention& retention;
    RecordingState& recordingState;
    // Opens an address in the default browser.
    std::function<void(const std::string& url)> openUrl;
    // Certificates trusted besides the system's (a test service); empty for none.
    std::string extraCaFile = {};
    // Told of every answered request (any thread): the request, its reply and how long it took.
    std::function<void(const RpcFrame&, const RpcReply&, std::chrono::microseconds)> requestDone =
        {};
    // The application in front when the clipboard last changed (main thread).
    std::function<std::optional<std::string>()> clipboardSource = {};
    // Makes the window that draws the agent pointer; empty: the pointer is not drawn.
    std::function<std::unique_ptr<AgentCursorPanel>(const platform::ScreenInfo&, AgentCursorModel&)>
        makeCursorPanel = {};
    // Asks the owner before risky actions; none: "actions.perform" is not served.
    ConfirmationPresenter* confirmations = nullptr;
    // Told of every input event posted and every activation made for agents; none: not told.
    platform::AgentInputRecord* agentInput = nullptr;
    // Told, in words, what the keyring could not do that the owner asked for (the terminal's
    // line); the windows show it in the activity log.
    std::function<void(const std::string& text)> keyringProblem = {};
  };

  explicit AgentRuntime(Services services);
  ~AgentRuntime();
  AgentRuntime(const AgentRuntime&) = delete;
  AgentRuntime& operator=(const AgentRuntime&) = delete;

  // Builds the router and the gateway client, installs the hooks and connects when a machine
  // token is stored. Later calls do nothing.
  void start();
  bool started() const { return client_ != nullptr; }

  // The service's WebSocket base address: "KelvoGatewayURL" of the bundle when it is a text that
  // parses as an address, else the built-in one.
  static std::string gatewayURL(const platform::BundleInfo& bundle);
  // The web console: "KelvoConsoleURL" when it parses as an address with a scheme, else the
  // built-in one.
  static std::string consoleURL(const platform::BundleInfo& bundle);
  static constexpr std::string_view kBuiltInConsoleUrl = "https://console.kelvo.dev";

  // Reads the stored machine token off the main thread and connects with it, once the client
  // exists; the state says connecting meanwhile. Without one the state says why: not linked (the
  // keyring holds none), the keyring that keeps it is locked, no keyring runs, it does not
  // answer or it answers with an error (these two are asked again every
  // kKeyringRetryInterval); from all but the first it connects on its own as soon as the keyring
  // gives the token.
  void connectIfLinked();
  // In kKeyringRetryInterval everyone waiting for the keyring reads it again
  // (KeyringAccess::mayAnswerNow): one that did not answer, or answered with an error, gives no
  // signal when it does again. A request while one waits changes nothing.
  void askKeyringAgainLater();
  // Asks the keyring that keeps the machine token to unlock, in its own prompt, and connects once
  // it is. Returns at once; asked again while the prompt is up, that prompt ends and a new one
  // comes up.
  void unlockKeyring();
  // A new socket at once (the client ignores it while stopped or refused).
  void reconnectNow();
  // For the program's end: every button agents hold down is let go of, the socket to the service
  // closes with 1001 (going away) and the client does nothing more; `closed` runs on any thread
  // once the closing handshake ended (at once without a client or a socket). Its wait is the
  // caller's to bound.
  void closeConnection(std::function<void()> closed);
  // Stops the client, deletes the token, forgets every connection, shows not linked and opens
  // the web console. A token the keyring could not delete is said (keyringProblem and the
  // activity log) and never used again.
  void relink();
  // Tells the service to pause or resume one remote agent.
  void setAgentPaused(const std::string& ref, bool paused);
  // Answers a queued-command offer.
  void sendQueueDecision(const std::string& connectionId, std::vector<std::string> accepted,
                         std::vector<std::string> declined);

  GatewayClient* client() const { return client_.get(); }
  RpcRouter* router() const { return router_.get(); }
  // The drawn agent pointer the router drives; none before start().
  AgentCursorOverlay* agentCursor() const { return cursor_.get(); }
  AgentMode mode() const { return mode_; }
  const std::vector<std::filesystem::path>& fileRoots() const { return fileRoots_; }
  // The keep-awake assertion held now, if any.
  const platform::PowerAssertion* sleepAssertion() const { return sleepAssertion_.get(); }
  // The owner's hidden applications, handed to every service that must respect them.
  HiddenAppsStore& hiddenApps() const { return *hiddenApps_; }
  // The accessibility tree reader agents' requests use; none before start().
  TreeCapturing* treeReader() const;
  // The Chromium accessibility switch, to switch off again at termination; none before start().
  ElectronAccessibility* chromiumAccessibility() const;

 private:
  void onPauseChanged(bool paused);
  void updateSleepAssertion();
  void startRecording();
  void housekeepingTick();
  void watchNetwork();
  void watchWake();
  void drainUploads();
  // The keyring may give the token now: reads it again when the state waited for it.
  void keyringChanged();
  // Reads the token and connects with it; a read asked for while one runs follows it.
  void readToken();

  Services services_;
  AgentMode mode_ = AgentMode::connected;
  std::vector<std::filesystem::path> fileRoots_;
  void buildDesktopServices();

  std::unique_ptr<HiddenAppsStore> hiddenApps_;
  // The desktop services the router hands requests to, built by start(). Declared in the source
  // file alone, so a new service changes no header.
  struct DesktopServices;
  std::unique_ptr<DesktopServices> desktop_;
  std::unique_ptr<RouterStateAdapter> routerState_;
  std::unique_ptr<AgentCursorOverlay> cursor_;
  std::unique_ptr<RpcRouter> router_;
  std::unique_ptr<GatewayClient> client_;
  std::unique_ptr<platform::PowerAssertion> sleepAssertion_;
  std::unique_ptr<platform::Timer> housekeeping_;
  boost::signals2::scoped_connection wake_;
  boost::signals2::scoped_connection keepAwake_;
  boost::signals2::scoped_connection keyring_;
  boost::signals2::scoped_connection questions_;
  bool reading_ = false;
  bool readAgain_ = false;
  std::shared_ptr<platform::TimerImpl> keyringRetry_;
  bool keyringRetryPending_ = false;
  // Expires with the runtime; work posted to the main thread checks it first.
  std::shared_ptr<AgentRuntime*> alive_;
};

}  // namespace kelvo
