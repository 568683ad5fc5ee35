#include "app/agent_state.hpp"

#include <vector>

#include "app/agent_state_fixture.hpp"
#include "platform/localization.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;
using Gateway = GatewayConnectionState;

TEST_F(AgentStateTest, PauseNotifiesEveryAssignmentButCallsTheHookOnlyOnChange) {
  std::vector<bool> hook, stream;
  int changed = 0;
  agent().setOnPauseChanged([&](bool paused) {
    // The mirror already holds the new value when the hook runs.
    EXPECT_EQ(state->currentState().paused, paused);
    hook.push_back(paused);
  });
  agent().signals().paused.connect([&](bool paused) { stream.push_back(paused); });
  agent().signals().changed.connect([&] { ++changed; });

  agent().setPaused(false);
  agent().setPaused(true);
  agent().setPaused(true);
  agent().setPaused(false);

  EXPECT_EQ(hook, (std::vector<bool>{true, false}));
  EXPECT_EQ(stream, (std::vector<bool>{false, true, true, false}));
  EXPECT_EQ(changed, 4);
  EXPECT_FALSE(agent().currentState().paused);
}

TEST_F(AgentStateTest, MirrorFollowsConnectionsPauseAndAvailability) {
  const auto mirror = agent().mirror();
  EXPECT_EQ(mirror->value(), StateMirror{});
  agent().grant({.id = "conn_b",
                 .platformName = "B",
                 .scopes = {AgentScope::input, AgentScope::screen},
                 .policy = {}});
  agent().grant({.id = "conn_a", .platformName = "A", .scopes = {}, .policy = {}});
  agent().setPaused(true);
  session.setRecord(platform::LoginSessionRecord{.screenLocked = true, .onConsole = true});
  agent().refreshAvailability();
  EXPECT_EQ(mirror->value(),
            (StateMirror{.paused = true,
                         .availability = "screen_locked",
                         .grantedScopes = {{"conn_a", {}},
                                           {"conn_b", {AgentScope::input, AgentScope::screen}}}}));
}

// The pause key's handler runs on the key's own thread: the mirror pauses at once, while the
// main thread has not run; the state, its stream and its hook follow there with the report.
TEST_F(AgentStateTest, ThePauseKeyPausesTheMirrorAtOnceAndTheStateOnTheMainThread) {
  std::vector<std::string> seen;
  agent().setOnPauseChanged([&](bool paused) { seen.push_back(paused ? "paused" : "resumed"); });
  const auto key = agent().pauseKeyHandler([&] { seen.push_back("report"); });
  key();
  EXPECT_TRUE(agent().currentState().paused);
  EXPECT_FALSE(agent().paused());
  EXPECT_TRUE(seen.empty());
  settle();
  EXPECT_TRUE(agent().paused());
  EXPECT_EQ(seen, (std::vector<std::string>{"report", "paused"}));

  // Kept beyond the state, the handler changes nothing but the mirror it holds.
  const auto mirror = agent().mirror();
  state.reset();
  key();
  settle();
  EXPECT_FALSE(mirror->value().paused);
}

// Two presses before the main thread runs: both changes follow in order, and applying the first
// does not undo the second in the mirror.
TEST_F(AgentStateTest, QuickPressesAreAppliedInOrderAndTheMirrorKeepsTheNewest) {
  for (const bool start : {false, true}) {
    SCOPED_TRACE(start ? "paused first" : "running first");
    state.reset();
    agent().setPaused(start);
    std::vector<bool> hook;
    agent().setOnPauseChanged([&](bool paused) { hook.push_back(paused); });
    const auto key = agent().pauseKeyHandler();
    key();
    key();
    EXPECT_EQ(agent().currentState().paused, start);
    io.restart();
    io.poll_one();
    EXPECT_EQ(agent().paused(), !start);
    EXPECT_EQ(agent().currentState().paused, start) << "the older change undid the newer one";
    settle();
    EXPECT_EQ(hook, (std::vector<bool>{!start, start}));
    EXPECT_EQ(agent().currentState().paused, start);
  }
}

// A change the main thread makes while a press is on its way leaves the mirror to the press;
// once the press is applied, the mirror holds what the state holds.
TEST_F(AgentStateTest, AMainThreadChangeWhileAPressIsOnItsWayLeavesTheMirrorToThePress) {
  const auto key = agent().pauseKeyHandler();
  key();
  agent().setPaused(false);  // a button, in the same turn of the main thread
  EXPECT_TRUE(agent().currentState().paused);
  settle();
  EXPECT_TRUE(agent().paused());
  EXPECT_TRUE(agent().currentState().paused);
  agent().setPaused(false);  // nothing on its way: at once
  EXPECT_FALSE(agent().currentState().paused);
}

// A program that is no longer installed keeps its agents paused: neither a resume nor the pause
// key, however it reaches the mirror, lifts the pause.
TEST_F(AgentStateTest, ARemovedProgramsPauseLastsWhateverTheOwnerPresses) {
  std::vector<bool> hook;
  agent().setOnPauseChanged([&](bool paused) { hook.push_back(paused); });
  const auto key = agent().pauseKeyHandler();
  key();  // on its way to the main thread as the program is found removed
  agent().setProgramRemoved();
  EXPECT_TRUE(agent().currentState().paused);
  settle();
  agent().setPaused(false);
  key();
  EXPECT_TRUE(agent().currentState().paused);
  settle();
  EXPECT_TRUE(agent().paused());
  EXPECT_TRUE(agent().currentState().paused);
  EXPECT_EQ(hook, std::vector<bool>{true});
}

TEST_F(AgentStateTest, ShowAgentCursorStartsTrueAndIsRememberedForTheNextLaunch) {
  EXPECT_TRUE(agent().showAgentCursor());
  agent().setShowAgentCursor(false);
  relaunch();
  EXPECT_FALSE(agent().showAgentCursor());

  settings->setString(AgentState::kShowAgentCursorKey, "no");  // not a Boolean
  state.reset();
  EXPECT_TRUE(agent().showAgentCursor());
}

TEST_F(AgentStateTest, WorkingStaysTrueUntilThreeSecondsAfterTheLastMark) {
  std::vector<bool> stream;
  agent().signals().isAgentWorking.connect([&](bool working) { stream.push_back(working); });
  agent().markWorking();
  advance(2s);
  agent().markWorking();
  settle();
  advance(3s - 1ms);
  EXPECT_TRUE(agent().isAgentWorking()) << "cleared by the first, cancelled reset";
  advance(1ms);
  EXPECT_FALSE(agent().isAgentWorking());
  EXPECT_EQ(stream, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(time.pendingWaits(), 0u);
}

TEST_F(AgentStateTest, DestroyedStateIgnoresAPendingWorkingReset) {
  agent().markWorking();
  state.reset();
  advance(5s);  // must not touch the destroyed state (sanitizers watch)
  settle();
}

TEST_F(AgentStateTest, LiveAgentsNotifyOnlyWhenDifferent) {
  int notified = 0;
  agent().signals().liveAgents.connect([&](const ComputerAgents&) { ++notified; });
  const ComputerAgents one{.holder = ComputerAgent{.ref = "r1", .name = "Ada"}};
  agent().setLiveAgents(one);
  agent().setLiveAgents(one);
  agent().setLiveAgents(ComputerAgents::none());
  EXPECT_EQ(notified, 2);
}

// The transitions of the service connection and the entries they write.
TEST_F(AgentStateTest, GatewayTransitionsWriteTheirEntries) {
  const auto at = base::WallTime{} + 1000s;
  struct Case {
    Gateway from;
    Gateway to;
    std::optional<std::string> summaryKey;
    std::optional<std::string> note;
  };
  const std::vector<Case> cases = {
      {Gateway::connected(), Gateway::retrying("Network down", at), "activity.connectionLost",
       "Network down"},
      {Gateway::connecting(), Gateway::connected(), "activity.connected", std::nullopt},
      {Gateway::retrying("x", at), Gateway::connected(), "activity.connected", std::nullopt},
      {Gateway::notLinked(), Gateway::connected(), std::nullopt, std::nullopt},
      {Gateway::connected(), Gateway::tokenRejected(), "activity.tokenRejected", std::nullopt},
      {Gateway::notLinked(), Gateway::updateRequired(), "activity.updateRequired", std::nullopt},
      {Gateway::retrying("x", at), Gateway::retrying("x", at + 1s), std::nullopt, std::nullopt},
      {Gateway::connecting(), Gateway::retrying("x", at), std::nullopt, std::nullopt},
      {Gateway::connected(), Gateway::notLinked(), std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    state.reset();
    agent().setGatewayState(c.from);
    const std::size_t before = agent().activity().size();
    agent().setGatewayState(c.to);
    SCOPED_TRACE(c.summaryKey.value_or("no entry") + " to " + c.to.title());
    EXPECT_EQ(agent().gateway(), c.to);
    if (!c.summaryKey) {
      EXPECT_EQ(agent().activity().size(), before);
      continue;
    }
    ASSERT_EQ(agent().activity().size(), before + 1);
    const ActivityEntry& entry = agent().activity().front();
    EXPECT_EQ(entry.summary, L(*c.summaryKey));
    EXPECT_EQ(entry.platformName, L("activity.server"));
    EXPECT_EQ(entry.kind, ActivityKind::server);
    EXPECT_EQ(entry.note, c.note);
    EXPECT_FALSE(entry.connectionId || entry.detail || entry.count || entry.agentName);
  }
}

TEST_F(AgentStateTest, EqualGatewayStateChangesNothingAndLeavingConnectedClearsLiveAgents) {
  const auto at = base::WallTime{} + 5s;
  agent().setGatewayState(Gateway::connected());
  agent().setLiveAgents({.holder = ComputerAgent{.ref = "r", .name = "Ada"}});
  int gatewayNotified = 0;
  agent().signals().gateway.connect([&](const Gateway&) { ++gatewayNotified; });

  agent().setGatewayState(Gateway::connected());
  EXPECT_EQ(gatewayNotified, 0);
  EXPECT_FALSE(agent().liveAgents().isEmpty());

  agent().setGatewayState(Gateway::retrying("lost", at));
  agent().setGatewayState(Gateway::retrying("lost", at));
  EXPECT_EQ(gatewayNotified, 1);
  EXPECT_TRUE(agent().liveAgents().isEmpty());
  agent().setGatewayState(Gateway::tokenRejected());
  agent().setGatewayState(Gateway::tokenRejected());
  EXPECT_EQ(agent().activity().size(), 2u) << "connection lost, token rejected";
}

TEST_F(AgentStateTest, StartObservingRunsOnceAndRefreshesTheDisplay) {
  int refreshed = 0;
  agent().setDisplayRefresh([&] { ++refreshed; });
  seed(AgentState::kActivityKey, "[]");
  observing();
  agent().log("P", "first");
  // A second start must not restore the (now stale) stored list over memory
  // nor subscribe twice.
  seed(AgentState::kActivityKey, "[]");
  agent().startObserving();
  EXPECT_EQ(agent().activity().size(), 1u);
  EXPECT_EQ(refreshed, 1);
  int assignments = 0;
  agent().signals().availability.connect([&](Availability) { ++assignments; });
  session.fire(platform::LoginSessionEvent::screenLocked);
  settle();
  EXPECT_EQ(assignments, 1) << "observers registered twice";
}

// One bad element empties the list in memory; the stored value stays until
// the next write of that list.
TEST_F(AgentStateTest, StoredListWithOneBadElementRestoresEmpty) {
  const std::string good =
      R"({"id":"0E3A76F5-5C3B-4B0E-9D43-0D6F7A0B1C2D","at":1,"platformName":"P","summary":"s"})";
  const std::vector<std::string> bad = {
      R"({"id":"0E3A76F5-5C3B-4B0E-9D43-0D6F7A0B1C2E","at":1,"platformName":"P"})",
      R"({"id":"not-a-uuid","at":1,"platformName":"P","summary":"s"})",
      R"({"id":"0E3A76F5-5C3B-4B0E-9D43-0D6F7A0B1C2E","at":"1","platformName":"P","summary":"s"})",
      R"({"id":"0E3A76F5-5C3B-4B0E-9D43-0D6F7A0B1C2E","at":1,"platformName":"P","summary":"s","kind":3})",
      R"({"id":"0E3A76F5-5C3B-4B0E-9D43-0D6F7A0B1C2E","at":1,"platformName":"P","summary":"s","count":1.5})",
  };
  for (const std::string& element : bad) {
    SCOPED_TRACE(element);
    state.reset();
    const std::string list = "[" + good + "," + element + "]";
    seed(AgentState::kActivityKey, list);
    observing();
    EXPECT_TRUE(agent().activity().empty());
    EXPECT_EQ(settings->getData(AgentState::kActivityKey), list);
  }
  agent().log("P", "next");
  EXPECT_EQ(storedCount(AgentState::kActivityKey), 1u);

  for (const char* unreadable : {"not json", "{}", "[1]"}) {
    state.reset();
    seed(AgentState::kAvailabilityHistoryKey, unreadable);
    seed(AgentState::kConnectionsKey, unreadable);
    observing();
    EXPECT_TRUE(agent().availabilityHistory().empty()) << unreadable;
    EXPECT_TRUE(agent().connections().empty()) << unreadable;
  }
}

}  // namespace
}  // namespace kelvo::testing
