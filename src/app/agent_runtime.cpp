#include "app/agent_runtime.hpp"

#include <boost/json/array.hpp>
#include <boost/url/parse.hpp>

#include "app/agent_cursor_overlay.hpp"
#include "app/agent_state.hpp"
#include "app/folder_access_store.hpp"
#include "app/held_input_release.hpp"
#include "app/keyring_access.hpp"
#include "app/router_state_adapter.hpp"
#include "commands/confirmation_presenter.hpp"
#include "commands/rpc_router.hpp"
#include "desktop/accessibility_tree.hpp"
#include "desktop/electron_accessibility.hpp"
#include "desktop/element_probe.hpp"
#include "desktop/file_access.hpp"
#include "desktop/hidden_app_guard.hpp"
#include "desktop/hidden_apps_store.hpp"
#include "desktop/input_driver.hpp"
#include "desktop/own_ui_guard.hpp"
#include "desktop/press_guard.hpp"
#include "desktop/screen_capture.hpp"
#include "desktop/shell_runner.hpp"
#include "desktop/system_permissions.hpp"
#include "platform/agent_input_record.hpp"
#include "platform/agent_launches.hpp"
#include "platform/hop.hpp"
#include "platform/localization.hpp"
#include "recording/recording_hand_over.hpp"
#include "service/gateway_address.hpp"
#include "service/gateway_client.hpp"
#include "service/heartbeat_builder.hpp"

namespace kelvo {

using platform::Executor;
using platform::Task;

namespace {

constexpr std::string_view kConsoleUrlKey = "KelvoConsoleURL";

// Runs `work` on `main` later, unless the runtime is gone by then.
template <class F>
void onMainLater(const Executor& main, const std::weak_ptr<AgentRuntime*>& alive, F work) {
  boost::asio::post(main, [alive, work = std::move(work)]() mutable {
    if (auto runtime = alive.lock()) work(**runtime);
  });
}

using Case = GatewayConnectionState::Case;

// What the state says when the keyring gives no machine token, for the keyring's `reason` (and
// what it `said` with an error of its own): only a keyring that says it holds none makes this
// computer "not linked".
GatewayConnectionState stateWithoutToken(platform::SecretStatus reason, const std::string& said) {
  if (platform::isLocked(reason)) return GatewayConnectionState::keyringLocked();
  switch (reason) {
    case platform::SecretStatus::itemNotFound:
      return GatewayConnectionState::notLinked();
    case platform::SecretStatus::notAvailable:
      return GatewayConnectionState::noKeyring();
    case platform::SecretStatus::noAnswer:
      return GatewayConnectionState::keyringNotAnswering();
    default:
      return GatewayConnectionState::keyringFailing(said.empty() ? L("keyring.reason.failed")
                                                                 : said);
  }
}

// The state waits for the keyring to give the token.
bool waitsForKeyring(const GatewayConnectionState& state) {
  return state.is(Case::keyringLocked) || state.is(Case::noKeyring) ||
         state.is(Case::keyringNotAnswering) || state.is(Case::keyringFailing);
}

boost::json::array jsonStrings(const std::vector<std::string>& texts) {
  boost::json::array array;
  for (const auto& text : texts) array.emplace_back(text);
  return array;
}

}  // namespace

struct AgentRuntime::DesktopServices {
  std::unique_ptr<ScreenCapture> screen;
  std::unique_ptr<ElectronAccessibility> chromium;
  std::unique_ptr<AccessibilityTree> tree;
  std::unique_ptr<AXElementProbe> probe;
  std::unique_ptr<KelvoWindows> ownWindows;
  std::unique_ptr<OwnUiGuard> ownUi;
  std::unique_ptr<HiddenAppGuard> hiddenGuard;
  std::unique_ptr<PressGuard> pressGuard;
  std::unique_ptr<FileAccess> files;
  // The backend's events, noted in the record of agents' input when there is one.
  std::unique_ptr<platform::RecordedInputEvents> recordedInput;
  std::unique_ptr<InputDriver> input;
  // Lets go of what agents hold down when the owner's turn comes; gone before the driver.
  std::unique_ptr<HeldInputRelease> heldRelease;
  std::unique_ptr<ShellRunner> shell;
};

AgentRuntime::AgentRuntime(Services services)
    : services_(std::move(services)),
      hiddenApps_(
          std::make_unique<HiddenAppsStore>(services_.settings, services_.makeSerialExecutor())),
      alive_(std::make_shared<AgentRuntime*>(this)) {}

AgentRuntime::~AgentRuntime() {
  alive_.reset();
  services_.state.setOnPauseChanged({});
  // The client first: its work may still call into the router.
  client_.reset();
}

std::string AgentRuntime::gatewayURL(const platform::BundleInfo& bundle) {
  return GatewayAddress::webSocketBase(bundle);
}

std::string AgentRuntime::consoleURL(const platform::BundleInfo& bundle) {
  if (auto configured = bundle.string(kConsoleUrlKey)) {
    auto parsed = boost::urls::parse_uri(*configured);
    if (parsed && parsed->has_scheme()) return *configured;
  }
  return std::string(kBuiltInConsoleUrl);
}

TreeCapturing* AgentRuntime::treeReader() const {
  return desktop_ ? desktop_->tree.get() : nullptr;
}

ElectronAccessibility* AgentRuntime::chromiumAccessibility() const {
  return desktop_ ? desktop_->chromium.get() : nullptr;
}

void AgentRuntime::start() {
  if (client_) return;
  const std::string gateway = gatewayURL(services_.bundle);
  auto& backend = services_.backend;
  HiddenAppsStore& hidden = *hiddenApps_;
  services_.heartbeat.setHiddenApps(
      [&hidden]() -> Task<std::int64_t> { co_return co_await hidden.count(); });
  mode_ = HeartbeatBuilder::configuredMode(services_.settings);
  services_.heartbeat.setMode(mode_);
  fileRoots_ = FolderAccessStore::roots(services_.settings);
  buildDesktopServices();

  routerState_ = std::make_unique<RouterStateAdapter>(services_.state, services_.wall);
  cursor_ = std::make_unique<AgentCursorOverlay>(
      AgentCursorOverlay::Services{services_.state, backend.screens(), services_.monotonic,
                                   services_.main, services_.makeCursorPanel});
  const SystemPermissions permissions(backend.permissions());
  auto& recorder = services_.recorder;
  router_ = std::make_unique<RpcRouter>(RpcRouter::Services{
      .executor = services_.makeSerialExecutor(),
      .main = services_.main,
      .state = *routerState_,
      // Asked for every check; the desktop keeps its answer current on a thread of its own.
      .permissions = [permissions] { return permissions.current(); },
      .mode = services_.heartbeat.mode(),
      .desktop = RpcRouter::Desktop{
          .screen = desktop_->screen.get(),
          .tree = desktop_->tree.get(),
          .probe = desktop_->probe.get(),
          .ownUi = desktop_->ownUi.get(),
          .files = desktop_->files.get(),
          .pasteboard = &backend.pasteboard(),
          .pointer = &backend.pointer(),
          .input = desktop_->input.get(),
          .agentLooked = [&recorder]() -> Task<void> { co_await recorder.agentLooked(); },
          .shell = desktop_->shell.get(),
          .confirmations = services_.confirmations,
          .hiddenApps = hiddenApps_.get(),
          .clipboardSource = services_.clipboardSource,
          .workspace = &backend.workspace(),
          .applications = &backend.applications(),
          .monotonic = &services_.monotonic,
          .agentActed = [&recorder](std::optional<std::string> connectionId,
                                    std::string platformName) -> Task<void> {
            co_await recorder.agentActed(std::move(connectionId), std::move(platformName));
          },
          .hiddenGuard = desktop_->hiddenGuard.get(),
          .cursor = cursor_.get(),
      },
      .wall = &services_.wall,
  });

  auto& heartbeat = services_.heartbeat;
  GatewayClientSettings settings{
      .gatewayURL = gateway,
      .appVersion = heartbeat.appVersion(),
      .onState =
          [main = services_.main, alive = std::weak_ptr(alive_)](const GatewayConnectionState& s) {
            onMainLater(main, alive,
                        [s](AgentRuntime& runtime) { runtime.services_.state.setGatewayState(s); });
          },
      .heartbeat = [&heartbeat]() -> Task<std::optional<HeartbeatReport>> {
        co_return co_await heartbeat.current();
      },
      .randomFactor = {},
      .extraCaFile = services_.extraCaFile,
  };
  client_ =
      std::make_unique<GatewayClient>(services_.network, services_.makeSerialExecutor(),
                                      services_.continuous, services_.wall, std::move(settings));

  services_.state.setOnPauseChanged([alive = std::weak_ptr(alive_)](bool paused) {
    if (auto runtime = alive.lock()) (*runtime)->onPauseChanged(paused);
  });
  // Keep-awake follows its switch at once, not only at the next pause change.
  keepAwake_ = services_.state.signals().keepAwakeWhileWorking.connect(
      [this](bool) { updateSleepAssertion(); });
  startRecording();
  watchNetwork();
  watchWake();
  keyring_ = services_.keyring.changed().connect([this] { keyringChanged(); });
  // A question that comes up stops the agent's action under way at its next step.
  if (ConfirmationPresenter* presenter = services_.confirmations) {
    questions_ = presenter->openQuestionChanged().connect([this, presenter] {
      services_.state.setOnShow(AgentState::OwnerQuestion::question, presenter->hasOpenQuestion());
    });
  }
  connectIfLinked();
}

void AgentRuntime::buildDesktopServices() {
  auto& backend = services_.backend;
  desktop_ = std::make_unique<DesktopServices>();
  DesktopServices& d = *desktop_;
  d.screen =
      std::make_unique<ScreenCapture>(*hiddenApps_, backend.screenGrabber(), backend.workspace(),
                                      services_.makeSerialExecutor(), &services_.monotonic);
  d.chromium = std::make_unique<ElectronAccessibility>(backend.accessibility(),
                                                       services_.makeSerialExecutor());
  d.tree = std::make_unique<AccessibilityTree>(AccessibilityTree::Services{
      .accessibility = backend.accessibility(),
      .permissions = backend.permissions(),
      .workspace = backend.workspace(),
      .hiddenApps = *hiddenApps_,
      .chromiumSwitch = *d.chromium,
      .monotonic = services_.monotonic,
      .wall = services_.wall,
      .background = services_.makeSerialExecutor(),
  });
  d.probe = std::make_unique<AXElementProbe>(backend.accessibility(), backend.permissions(),
                                             backend.workspace());
  d.ownWindows = std::make_unique<KelvoWindows>(backend.pressTargets(), backend.workspace());
  d.ownUi = std::make_unique<OwnUiGuard>(*d.ownWindows);
  d.hiddenGuard =
      std::make_unique<HiddenAppGuard>(*hiddenApps_, backend.workspace(), *d.ownWindows);
  d.pressGuard = std::make_unique<PressGuard>(*d.ownWindows, *d.hiddenGuard);
  d.files = std::make_unique<FileAccess>(fileRoots_, services_.makeSerialExecutor());
  platform::InputEvents* events = &backend.inputEvents();
  if (services_.agentInput != nullptr) {
    d.recordedInput =
        std::make_unique<platform::RecordedInputEvents>(*events, *services_.agentInput);
    events = d.recordedInput.get();
  }
  // Every pointer action's events pass the hidden-application and own-window guards on the
  // connection they are posted on.
  d.input = std::make_unique<InputDriver>(*events, backend.pointer(), services_.monotonic,
                                          services_.makeSerialExecutor(), d.pressGuard.get());
  d.heldRelease = std::make_unique<HeldInputRelease>(services_.state, *d.input);
  // What the commands start is known to the program as started for an agent.
  d.shell = std::make_unique<ShellRunner>(
      services_.makeSerialExecutor(),
      ShellRunner::Options{.launches = &platform::AgentLaunches::process()});
}

void AgentRuntime::connectIfLinked() {
  // Said before the keyring answers: the start sequence ends before that, and must not report a
  // stored token as "not linked". A state that waits for the keyring stays until it answers.
  if (!waitsForKeyring(services_.state.gateway())) {
    services_.state.setGatewayState(GatewayConnectionState::connecting());
  }
  readToken();
}

void AgentRuntime::readToken() {
  if (reading_) {
    readAgain_ = true;
    return;
  }
  reading_ = true;
  services_.keyring.readToken([this, alive = std::weak_ptr(alive_)](KeyringAccess::Token token) {
    if (alive.expired()) return;
    reading_ = false;
    // Something changed while it was read: what was read may be out of date.
    if (std::exchange(readAgain_, false)) {
      readToken();
      return;
    }
    if (!token) {
      const GatewayConnectionState without =
          stateWithoutToken(token.error(), services_.keyring.readFailure());
      services_.state.setGatewayState(without);
      if (without.is(Case::keyringNotAnswering) || without.is(Case::keyringFailing)) {
        askKeyringAgainLater();
      }
      return;
    }
    if (!client_ || !router_) return;
    services_.state.setGatewayState(GatewayConnectionState::connecting());
    RpcRouter* router = router_.get();
    auto* done = services_.requestDone ? &services_.requestDone : nullptr;
    client_->connect(std::move(*token),
                     [router, done](RpcFrame frame) -> Task<std::optional<RpcReply>> {
                       if (done == nullptr) {
                         RpcReply reply = co_await router->handle(std::move(frame));
                         co_return reply;
                       }
                       RpcFrame request = frame;
                       const auto began = std::chrono::steady_clock::now();
                       RpcReply reply = co_await router->handle(std::move(frame));
                       (*done)(request, reply,
                               std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now() - began));
                       co_return reply;
                     });
  });
}

void AgentRuntime::askKeyringAgainLater() {
  // One wait for everyone: a request while it runs neither adds a read nor puts it off.
  if (keyringRetryPending_) return;
  keyringRetryPending_ = true;
  if (!keyringRetry_) keyringRetry_ = services_.continuous.makeTimer(services_.main);
  keyringRetry_->wait(kKeyringRetryInterval, [this, alive = std::weak_ptr(alive_)](bool cancelled) {
    if (alive.expired()) return;
    keyringRetryPending_ = false;
    if (cancelled) return;
    // The runtime itself reads again when its state waits (keyringChanged), and so does a link.
    services_.keyring.mayAnswerNow();
  });
}

void AgentRuntime::unlockKeyring() {
  // Its end makes everyone waiting for the keyring read it again.
  services_.keyring.unlock();
}

void AgentRuntime::keyringChanged() {
  if (waitsForKeyring(services_.state.gateway())) readToken();
}

void AgentRuntime::closeConnection(std::function<void()> closed) {
  // The program ends without destroying its services: nothing an agent holds down may stay down.
  if (desktop_ && desktop_->input) desktop_->input->releaseHeld();
  if (client_) {
    client_->goAway(std::move(closed));
  } else if (closed) {
    closed();
  }
}

void AgentRuntime::reconnectNow() {
  if (client_) client_->reconnectNow();
}

void AgentRuntime::relink() {
  if (client_) client_->stop();
  services_.keyring.removeToken(
      [this, alive = std::weak_ptr(alive_)](platform::SecretStatus status) {
        if (alive.expired() || status == platform::SecretStatus::success) return;
        const std::string text = L("keyring.tokenKept", keyringReason(status));
        services_.state.log(L("activity.app"), text, {.kind = ActivityKind::server});
        if (services_.keyringProblem) services_.keyringProblem(text);
      });
  services_.state.forgetConnections();
  services_.state.setGatewayState(GatewayConnectionState::notLinked());
  if (services_.openUrl) services_.openUrl(consoleURL(services_.bundle));
}

void AgentRuntime::setAgentPaused(const std::string& ref, bool paused) {
  if (!client_) return;
  boost::json::object data{{"ref", ref}};
  client_->sendEvent(paused ? MachineEventType::agentPause : MachineEventType::agentResume,
                     std::nullopt, std::move(data));
}

void AgentRuntime::sendQueueDecision(const std::string& connectionId,
                                     std::vector<std::string> accepted,
                                     std::vector<std::string> declined) {
  if (!client_) return;
  boost::json::object data{{"accepted", jsonStrings(accepted)},
                           {"declined", jsonStrings(declined)}};
  client_->sendEvent(MachineEventType::queuedCommandsACK, connectionId, std::move(data));
}

// ---- Hooks

void AgentRuntime::onPauseChanged(bool paused) {
  if (client_) {
    client_->sendEvent(paused ? MachineEventType::paused : MachineEventType::resumed, std::nullopt);
  }
  updateSleepAssertion();
  if (paused) {
    auto& recorder = services_.recorder;
    platform::spawn(services_.main,
                    [&recorder]() -> Task<void> { co_await recorder.finishNow(false); });
  }
}

void AgentRuntime::updateSleepAssertion() {
  std::unique_ptr<platform::PowerAssertion> next;
  if (services_.state.keepAwakeWhileWorking() && !services_.state.paused()) {
    next = services_.backend.powerManagement().preventIdleSleep(L("power.agentWorking"));
  }
  // The new assertion is taken before the old one is released.
  sleepAssertion_ = std::move(next);
}

void AgentRuntime::startRecording() {
  auto& uploader = services_.uploader;
  auto& recorder = services_.recorder;
  auto& recordingState = services_.recordingState;
  const Executor main = services_.main;
  const std::weak_ptr<AgentRuntime*> alive = alive_;
  boost::asio::post(recorder.executor(), [&recorder, &uploader, &recordingState, main, alive] {
    recorder.configure(SessionRecorder::Configuration{
        .onFinished = handOverTo(uploader),
        .onCapturingChanged =
            [&recordingState, main, alive](bool capturing) {
              onMainLater(main, alive, [&recordingState, capturing](AgentRuntime&) {
                recordingState.setRecording(capturing);
              });
            },
    });
  });
  // Before any recording starts, so the files noted as open are those of the last run.
  services_.retention.keepFolderPrivate();
  for (const auto& name : services_.retention.cutShort()) {
    services_.state.log(L("activity.app"), L("recording.cutShort", name),
                        {.kind = ActivityKind::recording});
  }
  services_.retention.purge(services_.wall.now());

  housekeeping_ = std::make_unique<platform::Timer>(services_.continuous, main);
  platform::spawn(main, [timer = housekeeping_.get(), alive]() -> Task<void> {
    // The timer lives as long as the runtime; a cancelled wait ends the loop.
    while (co_await platform::sleepFor(*timer, kHousekeepingInterval)) {
      auto runtime = alive.lock();
      if (!runtime) co_return;
      (*runtime)->housekeepingTick();
    }
  });
  drainUploads();
}

void AgentRuntime::housekeepingTick() {
  services_.retention.purge(services_.wall.now());
  drainUploads();
}

void AgentRuntime::drainUploads() {
  auto& uploader = services_.uploader;
  platform::spawn(services_.main, [&uploader]() -> Task<void> { co_await uploader.drain(); });
}

void AgentRuntime::watchNetwork() {
  auto usableBefore = std::make_shared<LockedBox<bool>>(true);
  services_.backend.networkPathMonitor().start(
      services_.makeSerialExecutor(),
      [usableBefore, main = services_.main, alive = std::weak_ptr(alive_)](bool usable) {
        if (usable && !usableBefore->value()) {
          onMainLater(main, alive, [](AgentRuntime& runtime) {
            runtime.reconnectNow();
            runtime.drainUploads();
          });
        }
        usableBefore->set(usable);
      });
}

void AgentRuntime::watchWake() {
  wake_ = services_.backend.loginSession().events().connect(
      [main = services_.main, alive = std::weak_ptr(alive_)](platform::LoginSessionEvent event) {
        if (event != platform::LoginSessionEvent::didWake) return;
        onMainLater(main, alive, [](AgentRuntime& runtime) { runtime.reconnectNow(); });
      });
}

}  // namespace kelvo
