#include "app/agent_application.hpp"

#include <filesystem>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <unistd.h>

#include "app/pause_hand_over.hpp"
#include "app/update/feed_update_backend.hpp"
#include "app/update/finished_update.hpp"
#include "app/update/program_install.hpp"
#include "app/update/relaunch.hpp"
#include "app/update/update_fetch.hpp"
#include "base/uuid_text.hpp"
#include "desktop/electron_accessibility.hpp"
#include "desktop/screen_capture.hpp"
#include "desktop/system_permissions.hpp"
#include "platform/hop.hpp"
#include "platform/localization.hpp"
#include "service/gateway_address.hpp"

namespace kelvo {

namespace {

std::string fileName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// A two-button question to the owner, in the shape the services that ask one take.
auto choiceAsker(ConfirmationPresenter& presenter) {
  return [&presenter](std::string title, std::string detail, std::string allowTitle,
                      std::string denyTitle, std::int64_t timeoutMs) {
    return presenter.askChoice(std::move(title), std::move(detail), std::move(allowTitle),
                               std::move(denyTitle), timeoutMs);
  };
}

// The machine token as a coroutine on any executor awaits it, through the program's one reader
// (KeyringAccess on the main thread): none when there is none, or the keyring cannot give it.
std::function<platform::Task<std::optional<std::string>>()> awaitedToken(
    const KeyringAccess& keyring) {
  return [read = keyring.readerForAnyThread()]() -> platform::Task<std::optional<std::string>> {
    const auto reader = read;
    auto start = [&reader](auto handler) {
      auto resume = std::make_shared<decltype(handler)>(std::move(handler));
      reader([resume](KeyringAccess::Token token) {
        std::optional<std::string> text;
        if (token) text = std::move(*token);
        const auto executor = boost::asio::get_associated_executor(*resume);
        boost::asio::post(executor, [resume, text = std::move(text)]() mutable {
          std::move (*resume)(std::move(text));
        });
      });
    };
    co_return co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable),
                                                   void(std::optional<std::string>)>(
        start, boost::asio::use_awaitable);
  };
}

}  // namespace

AgentApplication::AgentApplication(Services services)
    : services_(std::move(services)),
      settingsNotice_(
          services_.unreadableSettings
              ? std::optional(L("settings.unreadable", services_.unreadableSettings->string()))
              : std::nullopt),
      report_(services_.terminal, services_.verbose),
      keychain_(services_.backend.secretStore()),
      keyring_(KeyringAccess::Services{
          .keychain = keychain_,
          .main = services_.main,
          .calls = keyringCalls_.executor(),
          .prompts = keyringPrompts_.executor(),
      }),
      state_(AgentState::Services{
          .settings = services_.settings,
          .loginSession = services_.backend.loginSession(),
          .wall = services_.clocks.wall,
          .continuous = services_.clocks.continuous,
          .main = services_.main,
      }),
      heartbeat_(HeartbeatBuilder::Services{
          .bundle = services_.bundle,
          .system = services_.backend.systemInfo(),
          .screens = services_.backend.screens(),
          .mirror = state_.mirror(),
          .permissions = [this] { return permissions(); },
          .recordingMode = [this] { return recordingSettings_.mode(); },
      }),
      clipboard_(
          services_.backend.pasteboard(),
          [&workspace = services_.backend.workspace()]() -> std::optional<std::string> {
            if (auto front = workspace.frontmostApplication()) return front->bundleId;
            return std::nullopt;
          },
          services_.clocks.monotonic, services_.main),
      recordingSettings_(services_.settings, RecordingSettings::defaultFolder().value_or("")),
      recordingState_(recordingSettings_,
                      RecordingState::SideEffects{
                          .finishRecording =
                              [this] {
                                platform::spawn(services_.main, [this]() -> platform::Task<void> {
                                  co_await recorder_.finishNow(false);
                                });
                              },
                          .askUndecided = [this] { sharing_.askUndecided(); },
                          .purge = [this] { retention_.purge(services_.clocks.wall.now()); },
                      }),
      openRecordings_(services_.settings),
      recordingWriters_(ScreenRecordingWriterFactory::Services{
          .newGrabber = [&backend = services_.backend] { return backend.newScreenGrabber(); },
          .workspace = services_.backend.workspace(),
          .openFiles = &openRecordings_,
      }),
      recorder_(LiveSessionRecorder::Services{
          .executor = services_.makeSerialExecutor(),
          .continuous = services_.clocks.continuous,
          .wall = services_.clocks.wall,
          .writers = recordingWriters_,
          .mode = [this] { return recordingSettings_.mode(); },
          .folder = [this] { return recordingSettings_.folder(); },
          .screenAccess = [this] { return permissions().screenRecording; },
          .excludedBundleIds = [this]() -> platform::Task<std::set<std::string>> {
            auto ids = co_await runtime_.hiddenApps().bundleIds();
            ids.insert(std::string(ScreenCapture::kOwnBundleId));
            co_return ids;
          },
      }),
      recordingService_(HttpRecordingService::Services{
          .network = services_.network,
          .machineToken = awaitedToken(keyring_),
          .httpBase = GatewayAddress::defaultHTTPBase(services_.bundle),
          .appVersion = services_.bundle.reportedVersion(),
          .extraCaFile = services_.extraCaFile,
      }),
      uploader_(QueuedRecordingUploader::Services{
          .executor = services_.makeSerialExecutor(),
          .main = services_.main,
          .settings = services_.settings,
          .service = recordingService_,
          .connections = recordingConnections(),
          .mode = [this] { return recordingSettings_.mode(); },
          .askSharing = [this](std::string connectionId) -> platform::Task<bool> {
            co_return co_await sharing_.ask(std::move(connectionId));
          },
          .saved = [this](const std::string& path) { report_.recordingSaved(fileName(path)); },
          .uploaded =
              [this](const std::string& path) { report_.recordingUploaded(fileName(path)); },
      }),
      retention_(recordingSettings_, openRecordings_),
      confirmations_(ConfirmationPresenter::Services{
          .panels = services_.questionPanels,
          .monotonic = services_.clocks.monotonic,
          .main = services_.main,
          .workspace = &services_.backend.workspace(),
      }),
      sharing_(RecordingSharing::Services{
          .main = services_.main,
          .connections = recordingConnections(),
          .askChoice = choiceAsker(confirmations_),
          .sendSharing =
              [this](std::string connectionId, bool shared) {
                return uploader_.sendSharing(std::move(connectionId), shared);
              },
      }),
      runtime_(AgentRuntime::Services{
          .state = state_,
          .heartbeat = heartbeat_,
          .settings = services_.settings,
          .bundle = services_.bundle,
          .keyring = keyring_,
          .backend = services_.backend,
          .network = services_.network,
          .continuous = services_.clocks.continuous,
          .monotonic = services_.clocks.monotonic,
          .wall = services_.clocks.wall,
          .main = services_.main,
          .makeSerialExecutor = services_.makeSerialExecutor,
          .recorder = recorder_,
          .uploader = uploader_,
          .retention = retention_,
          .recordingState = recordingState_,
          .openUrl = services_.openUrl,
          .extraCaFile = services_.extraCaFile,
          .requestDone = requestReporter(),
          .clipboardSource = [this] { return clipboard_.lastSourceBundleId(); },
          .makeCursorPanel = services_.makeCursorPanel,
          .confirmations = &confirmations_,
          .agentInput = services_.agentInput,
          .keyringProblem = [this](const std::string& text) { report_.line(text); },
      }),
      queue_(QueueCoordinator::Services{
          .state = state_,
          .settings = services_.settings,
          .main = services_.main,
          .wall = services_.clocks.wall,
          .sendDecision =
              [this](const std::string& connectionId, std::vector<std::string> accepted,
                     std::vector<std::string> declined) {
                runtime_.sendQueueDecision(connectionId, std::move(accepted), std::move(declined));
              },
          .notifications = &services_.backend.userNotifications(),
          .askChoice =
              [this](QueueCoordinator::Choice choice,
                     std::function<void(std::optional<bool>)> answered) {
                auto panel = std::make_shared<std::weak_ptr<ConfirmationWindow>>();
                platform::spawn(services_.main,
                                [this, panel, choice = std::move(choice),
                                 answered = std::move(answered)]() -> platform::Task<void> {
                                  std::function<void(std::weak_ptr<ConfirmationWindow>)> shown =
                                      [panel](std::weak_ptr<ConfirmationWindow> window) {
                                        *panel = std::move(window);
                                      };
                                  const auto decision = co_await confirmations_.askChoice(
                                      choice.title, choice.detail, choice.allowTitle,
                                      choice.denyTitle, choice.timeoutMs, std::move(shown));
                                  if (decision.kind == ConfirmationDecision::Kind::timedOut) {
                                    answered(std::nullopt);
                                  } else {
                                    answered(decision.isAllowed());
                                  }
                                });
                return QueueCoordinator::DeclinePanel([panel] {
                  if (auto window = panel->lock()) window->complete(ConfirmationDecision::denied());
                });
              },
      }),
      link_(LinkCoordinator::Services{
          .network = services_.network,
          .main = services_.main,
          .clock = services_.clocks.monotonic,
          .keyring = keyring_,
          .heartbeat = heartbeat_,
          .httpBase = GatewayAddress::defaultHTTPBase(services_.bundle),
          .extraCaFile = services_.extraCaFile,
          .grant = [this](GrantedConnection connection) { state_.grant(std::move(connection)); },
          .connect = [this] { runtime_.connectIfLinked(); },
          .unlockKeyring = [this] { runtime_.unlockKeyring(); },
          .askKeyringAgainLater = [this] { runtime_.askKeyringAgainLater(); },
      }),
      mover_(AppMover::Services{
          .state = state_,
          .main = services_.main,
          .askChoice = choiceAsker(confirmations_),
          .install =
              [](const std::filesystem::path& from, const std::filesystem::path& to) {
                return ProgramInstall::install(from, to);
              },
          .relaunch =
              [this](const std::filesystem::path& program) {
                // A shell that cannot be started is not waited for: the program still quits.
                startAfterExit(program);
                if (services_.requestQuit) services_.requestQuit();
              },
      }),
      updater_(
          services_.bundle.isUpdateConfigured(),
          [this]() -> std::unique_ptr<UpdateBackend> {
            const auto installed =
                services_.installedProgram.value_or(AppLocation::installedProgramPath());
            auto staging = FeedUpdateBackend::defaultStagingFolder();
            // The feed's updates replace the installed program, so they are fetched only
            // where this user may write it (not a package-managed /usr).
            const bool writable = ::access(installed.parent_path().c_str(), W_OK) == 0;
            std::string feed =
                staging && writable
                    ? services_.bundle.string(platform::BundleInfo::kUpdateFeedUrlKey).value_or("")
                    : "";
            return std::make_unique<FeedUpdateBackend>(FeedUpdateBackend::Services{
                .main = services_.main,
                .fetch = httpFetch(services_.network, services_.extraCaFile),
                .feedUrl = std::move(feed),
                .publicKey = services_.bundle.updatePublicKey().value_or(""),
                .runningVersion = services_.bundle.shortVersion(),
                .installedProgram = installed,
                .stagingFolder = staging.value_or(std::filesystem::path()),
            });
          },
          state_, services_.main, services_.clocks.continuous,
          [this](const std::string& problem) {
            // The owner asked: the answer comes as a notification, like the queue's.
            auto& notifications = services_.backend.userNotifications();
            notifications.requestAuthorization([&notifications, problem](bool granted) {
              if (granted) {
                notifications.post(base::newUuidText(), L("update.checkFailed"), problem);
              }
            });
          }),
      replacedProgram_(ReplacedProgramWatch::Services{
          .main = services_.main,
          .clock = services_.clocks.monotonic,
          .running = services_.runningProgram.value_or(ReplacedProgramWatch::Program{}),
          .runningVersion = services_.bundle.shortVersion(),
          .laterVersion =
              [this](const std::string& version) {
                // As an update that installs at the restart: the agents wait for the new
                // program, and the owner is told how to finish.
                const std::string finish = L("update.installedOver");
                report_.pauseCause(L("terminal.update"));
                state_.setUpdateWaiting(version);
                state_.pauseForUpdate();
                state_.log(L("activity.app"), finish,
                           {.kind = ActivityKind::update, .detail = version});
                report_.line(finish);
              },
          .removed =
              [this] {
                // Agents would be served by a program that is no longer installed: they stay
                // paused until the owner quits it.
                const std::string removed = L("update.removed");
                report_.pauseCause(L("terminal.removed"));
                state_.setProgramRemoved();
                state_.log(L("activity.app"), removed, {.kind = ActivityKind::update});
                report_.line(removed);
              },
      }),
      delegate_(AppDelegate::Services{
          .clipboardWatcher = clipboard_,
          .state = state_,
          .queueCoordinator = queue_,
          .runtime = runtime_,
          .hotKey = services_.backend.pauseHotKey(),
          .recorder = recorder_,
          .main = services_.main,
          .monotonic = services_.clocks.monotonic,
          .stateRestored =
              [this] {
                pauseKept_ = PauseHandOver::begin(state_, services_.settings, report_,
                                                  services_.succeedsProgram);
                const std::string version = services_.bundle.shortVersion();
                if (FinishedUpdate::note(state_, version)) {
                  report_.line(L("update.nowRunning", version));
                }
                if (!settingsNotice_) return;
                report_.line(*settingsNotice_);
                state_.log(L("activity.app"), *settingsNotice_, {.kind = ActivityKind::system});
              },
          .watchScreens =
              [this] {
                screensChanged_ = services_.backend.screens().changed().connect(
                    [this] { heartbeat_.refreshDisplay(); });
              },
          .startIndicator = {},
          .checkLocation =
              [this] {
                if (!services_.installedProgram) return;
                mover_.checkOnLaunch(AppMover::currentLocation(*services_.installedProgram));
              },
          .startUpdater =
              [this] {
                updater_.start();
                replacedProgram_.start();
              },
          .installUpdateOnQuit = [this] { updater_.willQuit(); },
          .beginLink = [this](const std::string& token) { link_.begin(token); },
          .pauseKeyPressed = [this] { report_.pauseCause(L("terminal.pauseKey")); },
          .linkPendingToken = [this] { return link_.pendingToken(); },
          .replyToTerminate = services_.replyToTerminate,
          .switchOffAccessibility =
              [this](std::function<void()> done) {
                auto* switched = runtime_.chromiumAccessibility();
                if (switched == nullptr) {
                  done();
                  return;
                }
                auto& chromium = *switched;
                platform::spawn(chromium.executor(),
                                [&chromium, done = std::move(done)]() -> platform::Task<void> {
                                  co_await chromium.disableAll();
                                  done();
                                });
              },
          .closeConnection =
              [this](std::function<void()> closed) { runtime_.closeConnection(std::move(closed)); },
      }),
      welcome_(WelcomePresenter::Services{
          .settings = services_.settings,
          .continuous = services_.clocks.continuous,
          .main = services_.main,
          .permissions = [this] { return permissions(); },
          .hasConnections = [this] { return !state_.connections().empty(); },
          .open = services_.openWelcome,
      }) {
  state_.setDisplayRefresh([this] { heartbeat_.refreshDisplay(); });
  report_.observe(state_);
  report_.observe(link_);
  report_.observe(confirmations_);
}

std::function<void(const RpcFrame&, const RpcReply&, std::chrono::microseconds)>
AgentApplication::requestReporter() {
  if (!report_.verbose()) return {};
  return [this](const RpcFrame& request, const RpcReply& reply, std::chrono::microseconds took) {
    std::string outcome = "ok";
    if (const auto* error = reply.payload.if_contains("error"); error && error->is_object()) {
      if (const auto* code = error->as_object().if_contains("code"); code && code->is_string()) {
        outcome = std::string(code->as_string());
      }
    }
    report_.request(request.method, request.connectionId.value_or(""), outcome, took);
  };
}

void AgentApplication::restart() {
  if (!services_.runningProgram || services_.runningProgram->path.empty()) return;
  // A shell that cannot be started is not waited for: the program still quits.
  startAfterExit(services_.runningProgram->toStart());
  if (services_.requestQuit) services_.requestQuit();
}

AgentApplication::~AgentApplication() {
  state_.setDisplayRefresh({});
}

RecordingConnections AgentApplication::recordingConnections() {
  return RecordingConnections{
      .grants =
          [this] {
            std::vector<RecordingGrant> grants;
            for (const auto& [id, connection] : state_.connections()) {
              grants.push_back(RecordingGrant{.id = connection.id,
                                              .platformName = connection.platformName,
                                              .scopes = connection.scopes,
                                              .shareRecordings = connection.shareRecordings});
            }
            return grants;
          },
      .setShareRecordings = [this](const std::string& id,
                                   bool shared) { state_.setShareRecordings(shared, id); },
      .log =
          [this](RecordingLogEntry entry) {
            state_.log(std::move(entry.platformName), std::move(entry.summary),
                       {.kind = ActivityKind::recording, .connectionId = entry.connectionId});
          },
  };
}

Permissions AgentApplication::permissions() const {
  return SystemPermissions(services_.backend.permissions()).current();
}

}  // namespace kelvo
