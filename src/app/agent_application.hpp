#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/agent_runtime.hpp"
#include "app/agent_state.hpp"
#include "app/app_delegate.hpp"
#include "app/keyring_access.hpp"
#include "app/link_coordinator.hpp"
#include "app/queue_coordinator.hpp"
#include "app/terminal_report.hpp"
#include "app/update/app_mover.hpp"
#include "app/update/replaced_program_watch.hpp"
#include "app/update/updater.hpp"
#include "app/welcome_presenter.hpp"
#include "commands/confirmation_presenter.hpp"
#include "desktop/clipboard_watcher.hpp"
#include "platform/backend.hpp"
#include "platform/bundle_info.hpp"
#include "platform/clock.hpp"
#include "platform/dedicated_thread.hpp"
#include "platform/keychain.hpp"
#include "platform/question_panel.hpp"
#include "platform/settings_store.hpp"
#include "recording/http_recording_service.hpp"
#include "recording/live_session_recorder.hpp"
#include "recording/recording_sharing.hpp"
#include "recording/recording_state.hpp"
#include "recording/recording_uploader.hpp"
#include "recording/screen_recording_writer.hpp"
#include "service/heartbeat_builder.hpp"

namespace kelvo {

class NetworkContext;

// Everything the running application is made of, built over one backend and wired together;
// the interface sits on top. Built, used and destroyed on the main thread.
class AgentApplication final {
 public:
  struct Services {
    platform::Backend& backend;
    platform::SettingsStore& settings;
    const platform::BundleInfo& bundle;
    platform::Clocks clocks;
    platform::Executor main;
    std::function<platform::Executor()> makeSerialExecutor;
    NetworkContext& network;
    // The panels in which the owner answers confirmations and questions.
    platform::QuestionPanels& questionPanels;
    // Opens an address in the default browser.
    std::function<void(const std::string& url)> openUrl = {};
    // Answers a quit request held for the open recording.
    std::function<void(bool)> replyToTerminate = {};
    // Quits through the ordinary quit path (the mover's restart).
    std::function<void()> requestQuit = {};
    // The installed program the launch compares this one with
    // (AppMover::installedProgramToCheck); nothing: the location is not checked.
    std::optional<std::filesystem::path> installedProgram = {};
    // Certificates trusted besides the system's (a test service); empty for none.
    std::string extraCaFile = {};
    // Where the lines for the person at the terminal go (standardErrorOutput()); none: silent.
    TerminalReport::Output terminal = {};
    // One line per request as well.
    bool verbose = false;
    // Makes the window that draws the agent pointer; empty: the pointer is not drawn.
    std::function<std::unique_ptr<AgentCursorPanel>(const platform::ScreenInfo&, AgentCursorModel&)>
        makeCursorPanel = {};
    // Opens the welcome window and brings it to the front; empty: it is never opened by itself.
    std::function<void()> openWelcome = {};
    // Told of every input event posted and every activation made for agents; none: not told.
    platform::AgentInputRecord* agentInput = nullptr;
    // Where the settings file that could not be read was kept
    // (SettingsStore::keepUnreadableAside); nothing when it was read.
    std::optional<std::filesystem::path> unreadableSettings = {};
    // The program file this process runs (ReplacedProgramWatch::thisProgram()), watched for a
    // later version installed over it; nothing: not watched.
    std::optional<ReplacedProgramWatch::Program> runningProgram = {};
    // This start succeeds a program that ran before it (a take-over or a restart): it keeps that
    // one's pause (PauseHandOver).
    bool succeedsProgram = false;
  };

  explicit AgentApplication(Services services);
  ~AgentApplication();
  AgentApplication(const AgentApplication&) = delete;
  AgentApplication& operator=(const AgentApplication&) = delete;

  AgentState& state() { return state_; }
  AgentRuntime& runtime() { return runtime_; }
  AppDelegate& delegate() { return delegate_; }
  HeartbeatBuilder& heartbeat() { return heartbeat_; }
  QueueCoordinator& queueCoordinator() { return queue_; }
  LinkCoordinator& linkCoordinator() { return link_; }
  RecordingState& recordingState() { return recordingState_; }
  const RecordingSettings& recordingSettings() const { return recordingSettings_; }
  TerminalReport& terminalReport() { return report_; }
  WelcomePresenter& welcome() { return welcome_; }
  ConfirmationPresenter& confirmations() { return confirmations_; }
  RecordingSharing& recordingSharing() { return sharing_; }
  Updater& updater() { return updater_; }
  KeyringAccess& keyring() { return keyring_; }
  // Quits and starts the program installed where this one was started from, once this one has
  // ended (the update that waits for the restart); nothing when the program file is not known.
  void restart();
  // The two desktop permissions as they stand. Any thread.
  Permissions permissions() const;
  // What the owner is told about a settings file that could not be read, where it was kept and
  // that the program started without it: once at start on the terminal and in the activity log,
  // and in the main window. Nothing when the file was read.
  const std::optional<std::string>& settingsNotice() const { return settingsNotice_; }

 private:
  std::function<void(const RpcFrame&, const RpcReply&, std::chrono::microseconds)>
  requestReporter();
  // The granted connections and the activity log as recording reaches them.
  RecordingConnections recordingConnections();

  Services services_;
  std::optional<std::string> settingsNotice_;
  TerminalReport report_;
  Keychain keychain_;
  // The keyring's calls and its prompts block their threads: threads of their own, so that the
  // shared actors never wait for the keyring nor a call for a prompt. The program's end does not
  // wait for them either; what a call still running uses (the backend's store) lives until then.
  platform::DedicatedThread keyringCalls_;
  platform::DedicatedThread keyringPrompts_;
  KeyringAccess keyring_;
  AgentState state_;
  HeartbeatBuilder heartbeat_;
  ClipboardWatcher clipboard_;
  RecordingSettings recordingSettings_;
  RecordingState recordingState_;
  OpenRecordings openRecordings_;
  ScreenRecordingWriterFactory recordingWriters_;
  LiveSessionRecorder recorder_;
  HttpRecordingService recordingService_;
  QueuedRecordingUploader uploader_;
  RecordingFolderRetention retention_;
  ConfirmationPresenter confirmations_;
  RecordingSharing sharing_;
  AgentRuntime runtime_;
  QueueCoordinator queue_;
  LinkCoordinator link_;
  AppMover mover_;
  Updater updater_;
  ReplacedProgramWatch replacedProgram_;
  AppDelegate delegate_;
  WelcomePresenter welcome_;
  boost::signals2::scoped_connection screensChanged_;
  boost::signals2::scoped_connection pauseKept_;  // PauseHandOver
};

}  // namespace kelvo
