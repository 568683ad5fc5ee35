#include "app/agent_status.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/agent_state_fixture.hpp"
#include "platform/localization.hpp"

namespace kelvo::testing {
namespace {

using Action = AgentStatus::Action;
using Gateway = GatewayConnectionState;
using Mark = KelvoMarkState;

const Permissions kBoth{.accessibility = true, .screenRecording = true};
const Permissions kNone{};
const Gateway kRetrying =
    Gateway::retrying("Network down.", base::WallTime{} + std::chrono::hours(1));

StatusInputs connected(bool paused, Availability availability, bool working = false,
                       std::vector<std::string> names = {}) {
  return {Gateway::connected(), paused, availability, working, std::move(names)};
}
StatusInputs gatewayPausedAsleep(Gateway gateway) {
  return {std::move(gateway), true, Availability::asleep, true, {"A"}};
}

// Rows are tried top down; each case also meets the conditions of later rows,
// so a wrong order picks a wrong row.
TEST(AgentStatusTest, FirstMatchingRowWins) {
  struct Case {
    const char* name;
    StatusInputs inputs;
    Permissions permissions;
    const char* titleKey;
    std::string detail;
    Mark mark;
    bool problem;
    Action action;
  };
  const std::string gone = *kRetrying.detail();
  const std::vector<Case> cases = {
      {"retrying beats paused", gatewayPausedAsleep(kRetrying), kNone, "status.offline", gone,
       Mark::idle, true, Action::reconnectNow},
      {"not linked", gatewayPausedAsleep(Gateway::notLinked()), kNone, "status.notLinked",
       L("gateway.notLinked.detail"), Mark::idle, false, Action::connect},
      {"connecting", gatewayPausedAsleep(Gateway::connecting()), kNone, "gateway.connecting", "",
       Mark::idle, false, Action::none},
      {"token rejected", gatewayPausedAsleep(Gateway::tokenRejected()), kNone,
       "gateway.tokenRejected", L("gateway.tokenRejected.detail"), Mark::idle, true,
       Action::relink},
      {"update required", gatewayPausedAsleep(Gateway::updateRequired()), kNone,
       "gateway.updateRequired", L("gateway.updateRequired.detail"), Mark::idle, true,
       Action::update},
      {"keyring locked", gatewayPausedAsleep(Gateway::keyringLocked()), kNone,
       "gateway.keyringLocked", L("gateway.keyringLocked.detail"), Mark::idle, true,
       Action::unlock},
      {"no keyring", gatewayPausedAsleep(Gateway::noKeyring()), kNone, "gateway.noKeyring",
       L("gateway.noKeyring.detail"), Mark::idle, true, Action::none},
      {"keyring not answering", gatewayPausedAsleep(Gateway::keyringNotAnswering()), kNone,
       "gateway.keyringNotAnswering", L("gateway.keyringNotAnswering.detail"), Mark::idle, true,
       Action::none},
      {"keyring failing", gatewayPausedAsleep(Gateway::keyringFailing("file damaged")), kNone,
       "gateway.keyringFailing", L("gateway.keyringFailing.detail", "file damaged"), Mark::idle,
       true, Action::none},
      {"paused beats asleep and permissions", connected(true, Availability::asleep, true), kNone,
       "status.paused", L("status.paused.detail"), Mark::paused, false, Action::resume},
      {"asleep beats permissions", connected(false, Availability::asleep, true), kNone,
       "menu.status.asleep", L("status.asleep.detail"), Mark::idle, false, Action::pause},
      {"no session", connected(false, Availability::noGUISession, true), kNone,
       "menu.status.noSession", L("status.noSession.detail"), Mark::idle, false, Action::pause},
      {"locked", connected(false, Availability::screenLocked, true), kBoth, "menu.status.locked",
       L("status.locked.detail"), Mark::idle, false, Action::pause},
      {"screen recording missing beats working",
       connected(false, Availability::ready, true),
       {.accessibility = true, .screenRecording = false},
       "status.needsPermissions",
       L("status.needsScreenRecording.detail"),
       Mark::idle,
       true,
       Action::permissions},
      // The detail asks only for what is missing: the windows show the other as allowed.
      {"accessibility missing",
       connected(false, Availability::ready),
       {.accessibility = false, .screenRecording = true},
       "status.needsPermissions",
       L("status.needsAccessibility.detail"),
       Mark::idle,
       true,
       Action::permissions},
      {"both missing", connected(false, Availability::ready), kNone, "status.needsPermissions",
       L("status.needsPermissions.detail"), Mark::idle, true, Action::permissions},
      {"working", connected(false, Availability::ready, true, {"A"}), kBoth, "status.working",
       L("status.working.detail"), Mark::working, false, Action::pause},
      {"ready, no connection", connected(false, Availability::ready), kBoth, "status.ready",
       L("status.ready.none"), Mark::idle, false, Action::pause},
      {"ready, one connection", connected(false, Availability::ready, false, {"A"}), kBoth,
       "status.ready", "A can use this computer.", Mark::idle, false, Action::pause},
      {"ready, two connections", connected(false, Availability::ready, false, {"B", "A"}), kBoth,
       "status.ready", "2 connections can use this computer.", Mark::idle, false, Action::pause},
  };
  for (const Case& c : cases) {
    const AgentStatus status = AgentStatus::current(c.inputs, c.permissions);
    const AgentStatus expected{L(c.titleKey), c.detail, c.mark, c.problem, c.action};
    EXPECT_EQ(status, expected) << c.name;
    // Every text is in the English table (a missing key reads as the key).
    EXPECT_NE(status.title, c.titleKey) << c.name;
    EXPECT_EQ(status.detail.find("status."), std::string::npos) << c.name;
    EXPECT_EQ(status, AgentStatus::current(c.inputs, c.permissions)) << c.name;
  }
}

// The program's own file comes first: a waiting update offers the restart (resuming or pausing
// second), a removed program only quitting; both beat a failing connection.
TEST(AgentStatusTest, AnUpdateWaitingOrARemovedProgramComesFirst) {
  struct Case {
    const char* name;
    bool paused;
    std::optional<std::string> waiting;
    bool removed;
    AgentStatus expected;
  };
  const std::vector<Case> cases = {
      {"update waiting, paused",
       true,
       "2.0",
       false,
       {L("status.updated"), L("status.updated.detail", "2.0"), Mark::paused, false,
        Action::restart, Action::resume}},
      {"update waiting, resumed",
       false,
       "2.0",
       false,
       {L("status.updated"), L("status.updated.resumed.detail", "2.0"), Mark::idle, false,
        Action::restart, Action::pause}},
      {"removed, a later version back",
       true,
       "2.0",
       true,
       {L("status.updated"), L("status.updated.detail", "2.0"), Mark::paused, false,
        Action::restart, Action::none}},
      {"removed",
       true,
       std::nullopt,
       true,
       {L("status.removed"), L("status.removed.detail"), Mark::paused, true, Action::quit,
        Action::none}},
  };
  for (const Case& c : cases) {
    StatusInputs inputs = gatewayPausedAsleep(kRetrying);
    inputs.paused = c.paused;
    inputs.updateWaiting = c.waiting;
    inputs.programRemoved = c.removed;
    EXPECT_EQ(AgentStatus::current(inputs, kNone), c.expected) << c.name;
  }
}

TEST(AgentStatusTest, ActionTitlesAndThePauseHint) {
  struct Case {
    Action action;
    std::optional<std::string> titleKey;
    bool pauseHint;
  };
  const std::vector<Case> cases = {
      {Action::pause, "menu.pause", true},
      {Action::resume, "menu.resume", true},
      {Action::reconnectNow, "common.reconnectNow", false},
      {Action::relink, "common.relink", false},
      {Action::update, "status.action.update", false},
      {Action::connect, "status.action.connect", false},
      {Action::permissions, "status.action.permissions", false},
      {Action::unlock, "status.action.unlock", false},
      {Action::restart, "status.action.restart", false},
      {Action::quit, "menu.quit", false},
      {Action::none, std::nullopt, false},
  };
  for (const Case& c : cases) {
    const AgentStatus status{.title = "", .detail = "", .action = c.action};
    const auto title = status.actionTitle();
    EXPECT_EQ(title.has_value(), c.titleKey.has_value());
    if (title) {
      EXPECT_EQ(*title, L(*c.titleKey));
      EXPECT_NE(*title, *c.titleKey);
    }
    EXPECT_EQ(status.showsPauseShortcut(), c.pauseHint) << static_cast<int>(c.action);
  }
}

TEST_F(AgentStateTest, StatusReadsTheSharedState) {
  agent().grant({.id = "conn_b", .platformName = "B", .scopes = {}, .policy = {}});
  agent().grant({.id = "conn_a", .platformName = "A", .scopes = {}, .policy = {}});
  EXPECT_EQ(AgentStatus::current(agent(), kBoth).action, Action::connect);

  agent().setGatewayState(Gateway::connected());
  EXPECT_EQ(AgentStatus::current(agent(), kBoth).detail, "2 connections can use this computer.");
  agent().revoke("conn_b");
  EXPECT_EQ(AgentStatus::current(agent(), kBoth).detail, "A can use this computer.");
  agent().markWorking();
  EXPECT_EQ(AgentStatus::current(agent(), kBoth).mark, Mark::working);
  agent().setPaused(true);
  EXPECT_EQ(AgentStatus::current(agent(), kBoth).action, Action::resume);
  agent().setProgramRemoved();
  EXPECT_EQ(AgentStatus::current(agent(), kBoth).action, Action::quit);
  agent().setUpdateWaiting("9.0");
  EXPECT_EQ(AgentStatus::current(agent(), kBoth).action, Action::restart);
}

}  // namespace
}  // namespace kelvo::testing
