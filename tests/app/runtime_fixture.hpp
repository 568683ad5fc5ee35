#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "app/agent_runtime.hpp"
#include "app/agent_state.hpp"
#include "app/app_delegate.hpp"
#include "app/keyring_access.hpp"
#include "app/queue_coordinator.hpp"
#include "commands/confirmation_presenter.hpp"
#include "desktop/clipboard_watcher.hpp"
#include "platform/actor_pool.hpp"
#include "platform/bundle_info.hpp"
#include "platform/hop.hpp"
#include "platform/keychain.hpp"
#include "platform/settings_store.hpp"
#include "platform/sim/sim_backend.hpp"
#include "platform/virtual_clock.hpp"
#include "recording/recording_state.hpp"
#include "service/heartbeat_builder.hpp"
#include "service/network_context.hpp"
#include "support/fake_service.hpp"
#include "support/temp_dir.hpp"

namespace kelvo::testing {

// A recorder that tells which finishes were asked for.
class CountingRecorder final : public SessionRecorder {
 public:
  explicit CountingRecorder(platform::Executor executor) : executor_(std::move(executor)) {}
  platform::Executor executor() const override { return executor_; }
  void configure(Configuration configuration) override {
    ++configured;
    configuration_ = std::move(configuration);
  }
  // Each finish takes `finishTakes` on `clock` when one is set (a close on a hung disk).
  platform::Task<void> finishNow(bool quitting) override {
    finishes.push_back(quitting);
    openFile = false;
    if (clock != nullptr) {
      platform::Timer timer(*clock, executor_);
      co_await platform::sleepFor(timer, finishTakes);
    }
    ++finishesDone;
  }
  bool hasOpenFile() const override { return openFile; }
  platform::Task<void> agentLooked() override {
    ++looks;
    co_return;
  }
  platform::Task<void> agentActed(std::optional<std::string>, std::string) override { co_return; }
  int looks = 0;

  int configured = 0;
  std::vector<bool> finishes;
  int finishesDone = 0;
  bool openFile = false;
  platform::Clock* clock = nullptr;
  platform::Duration finishTakes{};
  Configuration configuration_;

 private:
  platform::Executor executor_;
};

class CountingUploader final : public RecordingUploader {
 public:
  explicit CountingUploader(platform::Executor executor) : executor_(std::move(executor)) {}
  platform::Executor executor() const override { return executor_; }
  // Each handling takes `handlingTakes` on `clock` when one is set (a long upload).
  platform::Task<void> handle(FinishedRecording, bool quitting) override {
    handled.push_back(quitting);
    if (clock != nullptr) {
      platform::Timer timer(*clock, executor_);
      co_await platform::sleepFor(timer, handlingTakes);
    }
    ++handledDone;
  }
  platform::Task<void> handleDetached(FinishedRecording) override {
    ++detached;
    co_return;
  }
  platform::Task<void> drain() override {
    ++drains;
    co_return;
  }
  int drains = 0;
  int detached = 0;
  std::vector<bool> handled;
  int handledDone = 0;
  platform::Clock* clock = nullptr;
  platform::Duration handlingTakes{};

 private:
  platform::Executor executor_;
};

class CountingRetention final : public RecordingRetention {
 public:
  int purge(std::chrono::system_clock::time_point) override { return ++purges, 0; }
  std::vector<std::string> cutShort() override { return {}; }
  void keepFolderPrivate() override {}
  int purges = 0;
};

// The runtime over the simulated desktop, an io_context playing the main thread (and every
// actor), virtual time and a fake service on 127.0.0.1.
class RuntimeTest : public ::testing::Test {
 protected:
  // `promptThread`: the keyring's prompts wait on a thread of their own, as in the program, where
  // one the owner leaves up must hold nothing else; otherwise they run on the main thread, in
  // step with it.
  explicit RuntimeTest(bool promptThread = false)
      : settings(dir.path() / "defaults.json"),
        bundle(dir.write("info.json",
                         R"({"CFBundleShortVersionString": "1.2.3", "KelvoGatewayURL": ")" +
                             service.baseUrl() + R"("})")),
        keychain(backend.secretStore()),
        keyring({keychain, io.get_executor(), io.get_executor(),
                 promptThread ? promptPool.makeSerialExecutor() : io.get_executor()}),
        state(AgentState::Services{settings, backend.loginSession(), time.wall(), time.continuous(),
                                   io.get_executor()}),
        heartbeat(HeartbeatBuilder::Services{.bundle = bundle,
                                             .system = backend.systemInfo(),
                                             .screens = backend.screens(),
                                             .mirror = state.mirror()}),
        recorder(io.get_executor()),
        uploader(io.get_executor()) {}

  ~RuntimeTest() override {
    delegate.reset();
    queue.reset();
    runtime.reset();
    io.poll();
    network.stop();
  }

  AgentRuntime& makeRuntime() {
    if (!runtime) {
      runtime = std::make_unique<AgentRuntime>(AgentRuntime::Services{
          .state = state,
          .heartbeat = heartbeat,
          .settings = settings,
          .bundle = bundle,
          .keyring = keyring,
          .backend = backend,
          .network = network,
          .continuous = time.continuous(),
          .monotonic = time.monotonic(),
          .wall = time.wall(),
          .main = io.get_executor(),
          .makeSerialExecutor = [this] { return platform::Executor(io.get_executor()); },
          .recorder = recorder,
          .uploader = uploader,
          .retention = retention,
          .recordingState = recordingState,
          .openUrl = [this](const std::string& url) { opened.push_back(url); },
          .confirmations = confirmations,
          .keyringProblem = [this](const std::string& text) { keyringProblems.push_back(text); },
      });
    }
    return *runtime;
  }

  AgentRuntime& startRuntime() {
    state.startObserving();
    makeRuntime().start();
    io.poll();
    return *runtime;
  }

  // The delegate over this fixture's services; links begun are recorded in `links`.
  AppDelegate& makeDelegate() {
    makeRuntime();
    if (!delegate) {
      clipboard = std::make_unique<ClipboardWatcher>(
          backend.pasteboard(), [] { return std::optional<std::string>(); }, time.monotonic(),
          io.get_executor());
      queue = std::make_unique<QueueCoordinator>(QueueCoordinator::Services{
          .state = state, .settings = settings, .main = io.get_executor(), .wall = time.wall()});
      delegate = std::make_unique<AppDelegate>(AppDelegate::Services{
          .clipboardWatcher = *clipboard,
          .state = state,
          .queueCoordinator = *queue,
          .runtime = *runtime,
          .hotKey = backend.pauseHotKey(),
          .recorder = recorder,
          .main = io.get_executor(),
          .monotonic = time.monotonic(),
          .beginLink =
              [this](const std::string& token) {
                links.push_back(token + (runtime->started() ? "" : " (before start)"));
              },
          .replyToTerminate = [this](bool reply) { terminateReplies.push_back(reply); },
      });
    }
    return *delegate;
  }

  void link(const std::string& token = "machine-token-1") {
    keychain.set(token, Keychain::Item::machineToken);
  }

  // Links, starts the runtime and returns its connection once the state says it is connected;
  // none when it never gets there.
  std::optional<FakeConnection> startConnected() {
    link();
    startRuntime();
    auto connection = service.waitForConnection(0, kSocketWait);
    if (!connection ||
        !pumpUntil([&] { return state.gateway().is(GatewayConnectionState::Case::connected); })) {
      return std::nullopt;
    }
    return connection;
  }

  // How long socket I/O may take before a test gives up: a wait ends as soon as its state
  // holds, so only a machine loaded at several times its cores comes near it.
  static constexpr std::chrono::milliseconds kSocketWait = std::chrono::seconds(60);

  // Runs the main thread until `done` holds; bounded in real time, for socket I/O.
  bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = kSocketWait) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
      io.poll();
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      io.run_one_for(std::chrono::milliseconds(5));
    }
  }

  // The text frames of a connection that are events, as "name" or "name data".
  static std::vector<std::string> events(const FakeConnection& connection) {
    std::vector<std::string> out;
    for (const auto& frame : connection.frames()) {
      if (frame.kind != FakeFrame::Kind::text) continue;
      boost::system::error_code ec;
      auto value = boost::json::parse(frame.payload, ec);
      if (ec || !value.is_object() || !value.as_object().contains("event")) continue;
      out.push_back(frame.payload);
    }
    return out;
  }

  TempDir dir;
  boost::asio::io_context io;
  platform::VirtualTime time;
  platform::SimBackend backend;
  FakeService service;
  NetworkContext network;
  platform::SettingsStore settings;
  platform::BundleInfo bundle;
  Keychain keychain;
  platform::ActorPool promptPool{1};
  KeyringAccess keyring;
  AgentState state;
  HeartbeatBuilder heartbeat;
  CountingRecorder recorder;
  CountingUploader uploader;
  CountingRetention retention;
  RecordingState recordingState;
  std::vector<std::string> opened;
  std::vector<std::string> keyringProblems;
  std::vector<std::string> links;
  std::vector<bool> terminateReplies;
  // The owner's questions, when a test sets one before the runtime is made.
  ConfirmationPresenter* confirmations = nullptr;
  std::unique_ptr<AgentRuntime> runtime;
  std::unique_ptr<ClipboardWatcher> clipboard;
  std::unique_ptr<QueueCoordinator> queue;
  std::unique_ptr<AppDelegate> delegate;
};

}  // namespace kelvo::testing
