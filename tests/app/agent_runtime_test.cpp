#include "app/agent_runtime.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include <boost/json/serialize.hpp>

#include "app/folder_access_store.hpp"
#include "desktop/input_driver.hpp"
#include "platform/localization.hpp"
#include "runtime_fixture.hpp"
#include "service/gateway_client.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;
using Case = GatewayConnectionState::Case;

TEST_F(RuntimeTest, WithoutATokenTheStartShowsNotLinkedAndOpensNoSocket) {
  state.setGatewayState(GatewayConnectionState::connecting());
  startRuntime();
  EXPECT_TRUE(state.gateway().is(Case::notLinked));
  EXPECT_FALSE(service.waitForUpgrade(0, 200ms));
}

TEST_F(RuntimeTest, WithATokenTheStartConnectsOnceAndTheStateFollowsTheClient) {
  link("secret-1");
  settings.setString("KelvoMode", "cloud");
  startRuntime();
  auto upgrade = service.waitForUpgrade(0);
  ASSERT_TRUE(upgrade);
  EXPECT_EQ(upgrade->header("authorization"), "Bearer secret-1");
  EXPECT_EQ(upgrade->header("x-kelvo-app-version"), "1.2.3");
  EXPECT_TRUE(pumpUntil([&] { return state.gateway().is(Case::connected); }));
  EXPECT_EQ(runtime->mode(), AgentMode::cloud);
  EXPECT_EQ(heartbeat.mode(), AgentMode::cloud);
  EXPECT_EQ(service.upgrades().size(), 1u);
}

TEST_F(RuntimeTest, ATokenInALockedKeyringIsNeverNotLinkedAndIsUsedOnceUnlocked) {
  link("secret-locked");
  auto& store = backend.secretStore();
  store.setLocked(true);
  startRuntime();
  EXPECT_TRUE(state.gateway().is(Case::keyringLocked));
  EXPECT_FALSE(service.waitForUpgrade(0, 200ms));

  // Unlocked by anything: the keyring's change is enough, without a restart.
  store.setLocked(false);
  io.poll();
  auto upgrade = service.waitForUpgrade(0);
  ASSERT_TRUE(upgrade);
  EXPECT_EQ(upgrade->header("authorization"), "Bearer secret-locked");
  EXPECT_TRUE(pumpUntil([&] { return state.gateway().is(Case::connected); }));

  // The keyring's later changes leave the connection alone.
  store.setLocked(true);
  store.setLocked(false);
  io.poll();
  EXPECT_FALSE(service.waitForUpgrade(1, 200ms));
}

TEST_F(RuntimeTest, WithoutAKeyringTheStartSaysSoAndConnectsOnceOneAnswers) {
  link("secret-later");
  auto& store = backend.secretStore();
  store.setAvailable(false);
  startRuntime();
  EXPECT_TRUE(state.gateway().is(Case::noKeyring));
  EXPECT_FALSE(service.waitForUpgrade(0, 200ms));

  store.setAvailable(true);
  io.poll();
  auto upgrade = service.waitForUpgrade(0);
  ASSERT_TRUE(upgrade);
  EXPECT_EQ(upgrade->header("authorization"), "Bearer secret-later");
}

TEST_F(RuntimeTest, ALockedKeyringThatHoldsNoTokenIsNotLinked) {
  backend.secretStore().setLocked(true);
  startRuntime();
  EXPECT_TRUE(state.gateway().is(Case::notLinked));
}

TEST_F(RuntimeTest, UnlockAsksTheKeyringOnceAtATimeAndConnectsWhenTheOwnerUnlocks) {
  using Operation = platform::MemorySecretStore::Operation;
  link("secret-unlocked");
  auto& store = backend.secretStore();
  store.setLocked(true);
  startRuntime();
  store.clearCalls();

  store.answerPromptsWith(false);
  runtime->unlockKeyring();
  io.poll();
  EXPECT_TRUE(state.gateway().is(Case::keyringLocked));
  EXPECT_FALSE(service.waitForUpgrade(0, 200ms));

  // Asked again before the prompt came up: the first is dismissed and only the second shows.
  store.answerPromptsWith(true);
  runtime->unlockKeyring();
  runtime->unlockKeyring();
  io.poll();
  auto upgrade = service.waitForUpgrade(0);
  ASSERT_TRUE(upgrade);
  EXPECT_EQ(upgrade->header("authorization"), "Bearer secret-unlocked");
  const auto calls = store.calls();
  const auto count = [&](Operation operation) {
    return std::count_if(calls.begin(), calls.end(),
                         [&](const auto& call) { return call.operation == operation; });
  };
  EXPECT_EQ(count(Operation::unlock), 2);
  EXPECT_EQ(count(Operation::abandonPrompts), 3);
}

// The keyring runs but does not answer: no signal tells when it does again, so it is asked again
// on a timer, and only while the state waits for it.
TEST_F(RuntimeTest, AKeyringThatDoesNotAnswerIsAskedAgainUntilItGivesTheToken) {
  using Operation = platform::MemorySecretStore::Operation;
  link("secret-silent");
  auto& store = backend.secretStore();
  store.failWith(Operation::read, platform::SecretStatus::noAnswer);
  startRuntime();
  EXPECT_TRUE(state.gateway().is(Case::keyringNotAnswering));
  const auto reads = [&] {
    const auto calls = store.calls();
    return std::count_if(calls.begin(), calls.end(),
                         [](const auto& call) { return call.operation == Operation::read; });
  };
  EXPECT_EQ(reads(), 1);
  time.advance(AgentRuntime::kKeyringRetryInterval - 1s, [&] { io.poll(); });
  EXPECT_EQ(reads(), 1);
  time.advance(1s, [&] { io.poll(); });
  EXPECT_EQ(reads(), 2);
  EXPECT_TRUE(state.gateway().is(Case::keyringNotAnswering));

  store.failWith(Operation::read, std::nullopt);
  time.advance(AgentRuntime::kKeyringRetryInterval, [&] { io.poll(); });
  auto upgrade = service.waitForUpgrade(0);
  ASSERT_TRUE(upgrade);
  EXPECT_EQ(upgrade->header("authorization"), "Bearer secret-silent");
  ASSERT_TRUE(pumpUntil([&] { return state.gateway().is(Case::connected); }));
  time.advance(AgentRuntime::kKeyringRetryInterval * 3, [&] { io.poll(); });
  EXPECT_EQ(reads(), 3) << "connected: the keyring is not asked again";
}

// A relink whose token the keyring keeps (locked) says so; that token is never used again, and
// goes as soon as the keyring lets it.
TEST_F(RuntimeTest, ARelinkTheKeyringCannotDoIsSaidAndItsTokenIsNeverUsedAgain) {
  link("refused-token");
  startRuntime();
  ASSERT_TRUE(service.waitForConnection(0, kSocketWait));
  auto& store = backend.secretStore();
  store.setLocked(true);
  runtime->relink();
  io.poll();
  const std::string said = L("keyring.tokenKept", L("keyring.reason.locked"));
  EXPECT_EQ(keyringProblems, std::vector<std::string>{said});
  ASSERT_FALSE(state.activity().empty());
  EXPECT_EQ(state.activity().front().summary, said);
  EXPECT_TRUE(state.gateway().is(Case::notLinked));

  // Read before it could be deleted, the token is still not handed out.
  runtime->connectIfLinked();
  io.poll();
  EXPECT_TRUE(state.gateway().is(Case::notLinked));
  store.setLocked(false);
  io.poll();
  EXPECT_FALSE(store.peek(Keychain::kService, "machine_token")) << "deleted once unlocked";
  runtime->connectIfLinked();
  io.poll();
  EXPECT_TRUE(state.gateway().is(Case::notLinked));
  EXPECT_FALSE(service.waitForUpgrade(1, 200ms));

  // The next link's token is used.
  keyring.storeToken("new-token", {});
  runtime->connectIfLinked();
  io.poll();
  auto upgrade = service.waitForUpgrade(1);
  ASSERT_TRUE(upgrade);
  EXPECT_EQ(upgrade->header("authorization"), "Bearer new-token");
}

TEST_F(RuntimeTest, PauseChangesSendEventsAndMoveTheKeepAwakeAssertion) {
  link();
  startRuntime();
  auto connection = service.waitForConnection(0, kSocketWait);
  ASSERT_TRUE(connection);
  auto& power = backend.powerManagement();

  // Off: no assertion either way.
  state.setPaused(true);
  state.setPaused(false);
  EXPECT_EQ(power.heldCount(), 0);

  // On: taken at once while working, released on pause, taken again on resume.
  state.setKeepAwakeWhileWorking(true);
  EXPECT_EQ(power.heldCount(), 1);
  state.setPaused(true);
  EXPECT_EQ(power.heldCount(), 0);
  state.setPaused(false);
  EXPECT_EQ(power.heldCount(), 1);
  EXPECT_EQ(power.takenNames().back(), L("power.agentWorking"));

  const std::vector<std::string> expected{
      R"({"event":"paused","data":{}})", R"({"event":"resumed","data":{}})",
      R"({"event":"paused","data":{}})", R"({"event":"resumed","data":{}})"};
  EXPECT_TRUE(pumpUntil([&] { return events(*connection).size() == 4; }));
  const auto sent = events(*connection);
  ASSERT_EQ(sent.size(), expected.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(boost::json::parse(sent[i]), boost::json::parse(expected[i])) << sent[i];
  }
  // Each pause, not resume, ends an open recording without quitting.
  io.poll();
  EXPECT_EQ(recorder.finishes, (std::vector<bool>{false, false}));
}

TEST_F(RuntimeTest, NetworkComingBackReconnectsAndDrainsOnce) {
  link();
  startRuntime();
  ASSERT_TRUE(service.waitForConnection(0, kSocketWait));
  auto& path = backend.networkPathMonitor();
  const int drainsAtStart = uploader.drains;

  path.setUsable(true);  // stays usable: nothing
  io.poll();
  EXPECT_EQ(uploader.drains, drainsAtStart);

  path.setUsable(false);
  path.setUsable(false);
  path.setUsable(true);
  path.setUsable(true);
  io.poll();
  EXPECT_EQ(uploader.drains, drainsAtStart + 1);
  EXPECT_TRUE(service.waitForConnection(1, kSocketWait));
  EXPECT_FALSE(service.waitForConnection(2, 200ms));
}

TEST_F(RuntimeTest, WakeReconnectsWithoutDraining) {
  link();
  startRuntime();
  ASSERT_TRUE(service.waitForConnection(0, kSocketWait));
  const int drains = uploader.drains;
  backend.loginSession().fire(platform::LoginSessionEvent::didWake);
  io.poll();
  EXPECT_TRUE(service.waitForConnection(1, kSocketWait));
  EXPECT_EQ(uploader.drains, drains);
}

TEST_F(RuntimeTest, AClosedRecordingIsHandledBesideTheRequestsUnlessQuitting) {
  startRuntime();
  uploader.clock = &time.continuous();
  uploader.handlingTakes = 600s;  // the sharing question and a PUT up to its time-out
  auto close = [&](bool quitting, bool& returned) {
    FinishedRecording recording{.path = "/tmp/Kelvo a.mp4",
                                .connectionId = "c1",
                                .platformName = "Acme",
                                .durationSeconds = 4};
    auto onFinished = recorder.configuration_.onFinished;
    platform::spawn(io.get_executor(),
                    [onFinished, recording, quitting, &returned]() -> platform::Task<void> {
                      co_await onFinished(recording, quitting);
                      returned = true;
                    });
    io.poll();
  };
  // A rollover or idle close: the file is logged and queued, and its question and upload go on
  // beside the requests.
  bool returned = false;
  close(false, returned);
  EXPECT_TRUE(returned);
  EXPECT_EQ(uploader.detached, 1);
  EXPECT_TRUE(uploader.handled.empty());

  // Quitting waits until the file is handled (queued), so nothing is lost.
  returned = false;
  close(true, returned);
  EXPECT_FALSE(returned);
  time.advance(600s, [&] { io.poll(); });
  EXPECT_TRUE(returned);
  EXPECT_EQ(uploader.handled, std::vector<bool>{true});
  EXPECT_EQ(uploader.detached, 1);
}

TEST_F(RuntimeTest, RecordingHousekeepingRunsAtStartAndEveryTenMinutes) {
  startRuntime();
  EXPECT_EQ(recorder.configured, 1);
  EXPECT_EQ(retention.purges, 1);
  EXPECT_EQ(uploader.drains, 1);
  time.advance(599s, [&] { io.poll(); });
  EXPECT_EQ(retention.purges, 1);
  time.advance(1s, [&] { io.poll(); });
  EXPECT_EQ(retention.purges, 2);
  EXPECT_EQ(uploader.drains, 2);
  time.advance(600s, [&] { io.poll(); });
  EXPECT_EQ(retention.purges, 3);

  // The capturing callback reaches the recording state on the main thread.
  recorder.configuration_.onCapturingChanged(true);
  io.poll();
  EXPECT_TRUE(recordingState.isRecording());
}

TEST_F(RuntimeTest, RelinkForgetsEverythingAndOpensTheConsole) {
  link();
  startRuntime();
  ASSERT_TRUE(service.waitForConnection(0, kSocketWait));
  GrantedConnection connection;
  connection.id = "c1";
  connection.platformName = "Acme";
  state.grant(connection);
  runtime->relink();
  io.poll();
  EXPECT_FALSE(keychain.get(Keychain::Item::machineToken));
  EXPECT_TRUE(keyringProblems.empty());
  EXPECT_TRUE(state.connections().empty());
  EXPECT_TRUE(state.gateway().is(Case::notLinked));
  EXPECT_EQ(opened, std::vector<std::string>{std::string(AgentRuntime::kBuiltInConsoleUrl)});
  // The client is stopped: a wake does not bring it back.
  backend.loginSession().fire(platform::LoginSessionEvent::didWake);
  io.poll();
  EXPECT_FALSE(service.waitForConnection(1, 200ms));
}

TEST_F(RuntimeTest, AgentPauseAndQueueDecisionEvents) {
  makeRuntime().setAgentPaused("a1", true);  // no client yet: nothing, no failure
  link();
  startRuntime();
  auto connection = service.waitForConnection(0, kSocketWait);
  ASSERT_TRUE(connection);
  runtime->setAgentPaused("a1", true);
  runtime->setAgentPaused("a1", false);
  runtime->sendQueueDecision("c1", {"q1", "q2"}, {});
  ASSERT_TRUE(pumpUntil([&] { return events(*connection).size() == 3; }));
  const auto sent = events(*connection);
  EXPECT_EQ(boost::json::parse(sent[0]),
            boost::json::parse(R"({"event":"agent_pause","data":{"ref":"a1"}})"));
  EXPECT_EQ(boost::json::parse(sent[1]),
            boost::json::parse(R"({"event":"agent_resume","data":{"ref":"a1"}})"));
  EXPECT_EQ(
      boost::json::parse(sent[2]),
      boost::json::parse(
          R"({"event":"queued_commands_ack","connectionId":"c1","data":{"accepted":["q1","q2"],"declined":[]}})"));
}

TEST_F(RuntimeTest, AnUploadSizedRequestReachesTheRouterOnTheSameSocket) {
  auto connection = startConnected();
  ASSERT_TRUE(connection);

  // 20 MiB of Base64 text: beyond the transport's default limit, well inside an upload's.
  std::string frame = R"({"id":"big-1","method":"files.upload.begin","connectionId":"c9",)"
                      R"("params":{"path":"/tmp/x","data":")";
  frame.append(std::size_t{20} * 1024 * 1024, 'A');
  frame += R"("}})";
  connection->sendText(std::move(frame));

  // The router answers it (the connection is not granted), so the frame was read whole.
  auto answered = [&] {
    for (const auto& sent : connection->frames()) {
      if (sent.kind == FakeFrame::Kind::text &&
          sent.payload.find(R"("big-1")") != std::string::npos)
        return true;
    }
    return false;
  };
  ASSERT_TRUE(pumpUntil(answered, 60s));
  EXPECT_FALSE(connection->waitForEnd(0ms));
  EXPECT_EQ(service.upgrades().size(), 1u);
}

TEST_F(RuntimeTest, TheLargestUploadInOneFrameIsWrittenWhole) {
  const std::filesystem::path root = dir.path() / "shared";
  std::filesystem::create_directories(root);
  settings.setArray(FolderAccessStore::kRootsKey, {platform::SettingsData{root.string()}});
  settings.setString("KelvoMode", "cloud");
  auto connection = startConnected();
  ASSERT_TRUE(connection);
  GrantedConnection granted;
  granted.id = "c1";
  granted.platformName = "Acme";
  granted.scopes = {AgentScope::files};
  state.grant(granted);

  // 104,857,600 bytes, the most an upload may carry: "kel" over and over, then "X". As Base64,
  // "a2Vs" over and over, then "WA==": 139,810,136 characters in one frame.
  constexpr std::size_t kLargest = 104'857'600;
  constexpr std::size_t kTriples = kLargest / 3;
  const std::filesystem::path target = root / "large.bin";
  std::string frame = R"({"id":"up-1","method":"files.upload.begin","connectionId":"c1",)"
                      R"("params":{"path":")" +
                      target.string() + R"(","data":")";
  frame.reserve(frame.size() + (kTriples + 1) * 4 + 8);
  const std::string block = [] {
    std::string text;
    for (int i = 0; i < 4096; ++i) text += "a2Vs";
    return text;
  }();
  for (std::size_t left = kTriples; left > 0;) {
    const std::size_t take = std::min<std::size_t>(left, block.size() / 4);
    frame.append(block, 0, take * 4);
    left -= take;
  }
  frame += R"(WA=="}})";
  connection->sendText(std::move(frame));

  std::optional<boost::json::value> reply;
  ASSERT_TRUE(pumpUntil(
      [&] {
        for (const auto& sent : connection->frames()) {
          if (sent.kind == FakeFrame::Kind::text &&
              sent.payload.find(R"("up-1")") != std::string::npos) {
            reply = boost::json::parse(sent.payload);
            return true;
          }
        }
        return false;
      },
      540s));  // within the binary's ctest time-out
  EXPECT_EQ(reply->at("result"), boost::json::parse(R"({"ok": true, "sizeBytes": 104857600})"))
      << boost::json::serialize(*reply);
  EXPECT_FALSE(connection->waitForEnd(0ms));
  EXPECT_EQ(service.upgrades().size(), 1u);

  // The file holds exactly the decoded bytes.
  ASSERT_EQ(std::filesystem::file_size(target), kLargest);
  std::ifstream in(target, std::ios::binary);
  std::string expected;
  for (int i = 0; i < 4096; ++i) expected += "kel";
  std::string chunk(expected.size(), '\0');
  std::size_t matching = 0;
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    const auto got = static_cast<std::size_t>(in.gcount());
    if (matching + got == kLargest) {
      if (chunk.compare(0, got - 1, expected, 0, got - 1) != 0 || chunk[got - 1] != 'X') break;
    } else if (chunk.compare(0, got, expected, 0, got) != 0) {
      break;
    }
    matching += got;
  }
  EXPECT_EQ(matching, kLargest) << "the first differing chunk starts here";
}

TEST(AgentRuntimeAddresses, OverridesThatDoNotParseFallBack) {
  TempDir dir;
  struct Case {
    std::string info;
    std::string gateway;
    std::string console;
  };
  const std::string builtInGateway = "wss://api.kelvo.dev";
  const std::string builtInConsole(AgentRuntime::kBuiltInConsoleUrl);
  const Case cases[] = {
      {R"({})", builtInGateway, builtInConsole},
      {R"({"KelvoGatewayURL": "ws://127.0.0.1:9/", "KelvoConsoleURL": "https://c.example/"})",
       "ws://127.0.0.1:9/", "https://c.example/"},
      {R"({"KelvoGatewayURL": "not a url", "KelvoConsoleURL": "console.example"})", builtInGateway,
       builtInConsole},
      {R"({"KelvoGatewayURL": 7, "KelvoConsoleURL": false})", builtInGateway, builtInConsole},
  };
  for (const auto& c : cases) {
    const platform::BundleInfo bundle(dir.write("info.json", c.info));
    EXPECT_EQ(AgentRuntime::gatewayURL(bundle), c.gateway) << c.info;
    EXPECT_EQ(AgentRuntime::consoleURL(bundle), c.console) << c.info;
  }
}

TEST(FolderAccessStoreTest, ResolvesStoredFoldersAndRefusesMixedLists) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "a");
  std::filesystem::create_directories(dir.path() / "b");
  std::filesystem::create_directory_symlink(dir.path() / "b", dir.path() / "link-to-b");
  platform::SettingsStore settings(dir.path() / "defaults.json");
  using platform::SettingsData;
  const auto a = std::filesystem::canonical(dir.path() / "a");
  const auto b = std::filesystem::canonical(dir.path() / "b");

  EXPECT_TRUE(FolderAccessStore::roots(settings).empty());
  settings.setArray(
      FolderAccessStore::kRootsKey,
      {SettingsData{a.string()}, SettingsData{(dir.path() / "missing").string()},
       SettingsData{"relative/path"}, SettingsData{(dir.path() / "link-to-b").string()}});
  EXPECT_EQ(FolderAccessStore::roots(settings), (std::vector<std::filesystem::path>{a, b}));

  settings.setArray(FolderAccessStore::kRootsKey, {SettingsData{a.string()}, "a string"});
  EXPECT_TRUE(FolderAccessStore::roots(settings).empty());
  settings.setString(FolderAccessStore::kRootsKey, a.string());
  EXPECT_TRUE(FolderAccessStore::roots(settings).empty());
}

// A question panel that comes up while an agent's long text is being typed stops the typing
// before its next chunk, as the pause key does, and the request answers that the owner is being
// asked.
TEST_F(RuntimeTest, AQuestionThatComesUpStopsALongTypeAtItsNextChunk) {
  ConfirmationPresenter presenter(
      ConfirmationPresenter::Services{.panels = backend.questionPanels(),
                                      .monotonic = time.monotonic(),
                                      .main = io.get_executor()});
  confirmations = &presenter;
  settings.setString("KelvoMode", "cloud");
  auto connection = startConnected();
  ASSERT_TRUE(connection);

  const auto typed = [&] {
    std::size_t characters = 0;
    for (const auto& event : backend.inputEvents().events()) characters += event.text.size();
    return characters;
  };
  std::optional<std::string> reply;
  const auto replied = [&] {
    for (const auto& sent : connection->frames()) {
      if (sent.kind == FakeFrame::Kind::text && sent.payload.find(R"("t-1")") != std::string::npos)
        reply = sent.payload;
    }
    return reply.has_value();
  };
  // Runs the main thread with the typing's pauses falling due, until `done`.
  const auto typeUntil = [&](const std::function<bool()>& done) {
    return pumpUntil([&] {
      if (done()) return true;
      if (time.pendingWaits() > 0)
        time.advance(std::chrono::milliseconds(InputDriver::kTypePauseMs));
      return false;
    });
  };
  connection->sendText(R"({"id":"t-1","method":"actions.perform","params":{"actions":[)"
                       R"({"type":"type","text":")" +
                       std::string(100000, 'x') + R"("}]}})");
  ASSERT_TRUE(typeUntil([&] { return typed() >= 400 || replied(); }));
  ASSERT_FALSE(replied()) << "the typing ended before the question came";

  platform::spawn(io.get_executor(), [&presenter]() -> platform::Task<> {
    co_await presenter.askChoice("Share?", "", "Share", "Not now", 60000);
  });
  io.poll();
  ASSERT_TRUE(presenter.hasOpenQuestion());
  const std::size_t atQuestion = typed();
  ASSERT_TRUE(typeUntil(replied));
  EXPECT_EQ(boost::json::parse(*reply),
            boost::json::parse(R"({"id":"t-1","error":{"code":"machine_busy","message":)"
                               R"("Waiting for the person to answer a confirmation. Try again )"
                               R"(after they decide.","details":{}}})"));
  EXPECT_LE(typed() - atQuestion, InputDriver::kTypeChunk);
  EXPECT_TRUE(state.currentState().ownerAsked);

  backend.questionPanels().answerFront(platform::QuestionPanel::Answer::deny);
  io.poll();
  EXPECT_FALSE(state.currentState().ownerAsked) << "answered: agents may act again";
}

}  // namespace
}  // namespace kelvo::testing
