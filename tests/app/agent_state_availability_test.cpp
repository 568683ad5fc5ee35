// Availability: from the login session, driven by its events, recorded in the
// history and the log, checked by assertReady.

#include <cstdio>
#include <string>
#include <vector>

#include "app/activity_wording.hpp"
#include "app/agent_state_fixture.hpp"
#include "platform/localization.hpp"
#include "protocol/agent_error.hpp"

namespace kelvo::testing {
namespace {

using Event = platform::LoginSessionEvent;
using Record = platform::LoginSessionRecord;
using A = Availability;

TEST(CurrentAvailabilityTest, FollowsTheDecisionOrderOfTheSessionRecord) {
  struct Case {
    std::optional<Record> record;
    Availability expected;
  };
  const std::vector<Case> cases = {
      {std::nullopt, A::noGUISession},
      {Record{}, A::ready},  // neither fact reported
      {Record{.screenLocked = true, .onConsole = std::nullopt}, A::screenLocked},
      {Record{.screenLocked = true, .onConsole = false}, A::screenLocked},
      {Record{.screenLocked = false, .onConsole = false}, A::noGUISession},
      {Record{.screenLocked = std::nullopt, .onConsole = false}, A::noGUISession},
      {Record{.screenLocked = false, .onConsole = true}, A::ready},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    platform::SimLoginSession session(cases[i].record);
    EXPECT_EQ(AgentState::currentAvailability(session), cases[i].expected) << "case " << i;
  }
}

TEST(ActivityWordingTest, AvailabilityKeyDependsOnTheNewValueAndForReadyOnTheOld) {
  struct Case {
    A from, to;
    const char* key;
  };
  for (const Case& c : std::vector<Case>{{A::ready, A::asleep, "activity.mac.asleep"},
                                         {A::screenLocked, A::asleep, "activity.mac.asleep"},
                                         {A::ready, A::noGUISession, "activity.mac.noSession"},
                                         {A::asleep, A::screenLocked, "activity.mac.locked"},
                                         {A::asleep, A::ready, "activity.mac.woke"},
                                         {A::noGUISession, A::ready, "activity.mac.sessionBack"},
                                         {A::screenLocked, A::ready, "activity.mac.unlocked"},
                                         {A::ready, A::ready, "activity.mac.ready"}}) {
    EXPECT_EQ(ActivityWording::availability(c.from, c.to), L(c.key)) << c.key;
  }
}

class AvailabilityTest : public AgentStateTest {
 protected:
  // What the session says, then the event it sends, as the real one does; the main thread then
  // runs what the event queued there.
  void happen(std::optional<Record> record, Event event) {
    session.setRecord(record);
    session.fire(event);
    settle();
  }
  // A new launch with nothing stored and a ready session.
  void launchClean() {
    relaunch();
    settings->remove(AgentState::kActivityKey);
    settings->remove(AgentState::kAvailabilityHistoryKey);
    session.setRecord(platform::kReadySessionRecord);
  }
  std::vector<std::pair<A, A>> changes() const {
    std::vector<std::pair<A, A>> result;  // oldest first
    for (const AvailabilityChange& change : state->availabilityHistory()) {
      result.insert(result.begin(), {change.from, change.to});
    }
    return result;
  }
};

const Record kReady{.screenLocked = false, .onConsole = true};
const Record kLocked{.screenLocked = true, .onConsole = true};
const Record kAway{.screenLocked = false, .onConsole = false};

TEST_F(AvailabilityTest, EventsDriveTheValueHistoryAndLog) {
  struct Step {
    std::optional<Record> record;
    Event event;
    A expected;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<std::pair<A, A>> history;
  };
  const std::vector<Case> cases = {
      {"lock, unlock",
       {{kLocked, Event::screenLocked, A::screenLocked}, {kReady, Event::screenUnlocked, A::ready}},
       {{A::ready, A::screenLocked}, {A::screenLocked, A::ready}}},
      {"sleep while locked, wake locked, unlock",
       {{kLocked, Event::screenLocked, A::screenLocked},
        {kLocked, Event::willSleep, A::asleep},
        {kLocked, Event::didWake, A::screenLocked},
        {kReady, Event::screenUnlocked, A::ready}},
       {{A::ready, A::screenLocked},
        {A::screenLocked, A::asleep},
        {A::asleep, A::screenLocked},
        {A::screenLocked, A::ready}}},
      {"two locks in a row",
       {{kLocked, Event::screenLocked, A::screenLocked},
        {kLocked, Event::screenLocked, A::screenLocked}},
       {{A::ready, A::screenLocked}}},
      {"session leaves and returns",
       {{kAway, Event::sessionResignedActive, A::noGUISession},
        {std::nullopt, Event::didWake, A::noGUISession},
        {kReady, Event::sessionBecameActive, A::ready}},
       {{A::ready, A::noGUISession}, {A::noGUISession, A::ready}}},
      {"lock event wins over the record",
       {{kReady, Event::screenLocked, A::screenLocked}},
       {{A::ready, A::screenLocked}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    launchClean();
    observing();
    for (const Step& step : c.steps) {
      happen(step.record, step.event);
      EXPECT_EQ(agent().availability(), step.expected);
      EXPECT_EQ(agent().currentState().availability, json::rawValue(step.expected));
    }
    EXPECT_EQ(changes(), c.history);
    ASSERT_EQ(agent().activity().size(), c.history.size());
    const AvailabilityChange& last = agent().availabilityHistory().front();
    const ActivityEntry& entry = agent().activity().front();
    EXPECT_EQ(entry.kind, ActivityKind::mac);
    EXPECT_EQ(entry.platformName, L("activity.thisMac"));
    EXPECT_EQ(entry.summary, ActivityWording::availability(last.from, last.to));
    EXPECT_EQ(storedCount(AgentState::kAvailabilityHistoryKey), c.history.size());
  }
}

// Lock and sleep stop agents as they arrive: the mirror has them before the main thread runs.
// The other events, which may let agents act again, wait for the main thread; a newer lock is
// not undone by an older event applied after it.
TEST_F(AvailabilityTest, LockAndSleepReachTheMirrorAsTheyArrive) {
  observing();
  const auto mirrored = [&] { return agent().currentState().availability; };
  session.setRecord(kLocked);
  session.arrive(Event::screenLocked);
  EXPECT_EQ(mirrored(), "screen_locked");
  EXPECT_EQ(agent().availability(), A::ready);
  session.arrive(Event::willSleep);
  EXPECT_EQ(mirrored(), "asleep");
  settle();
  EXPECT_EQ(agent().availability(), A::asleep);
  EXPECT_EQ(changes(), (std::vector<std::pair<A, A>>{{A::ready, A::screenLocked},
                                                     {A::screenLocked, A::asleep}}));

  session.setRecord(kReady);
  session.arrive(Event::didWake);
  EXPECT_EQ(mirrored(), "asleep") << "waking waits for the main thread";
  session.arrive(Event::willSleep);  // asleep again before the wake is applied
  io.restart();
  io.poll_one();  // the wake
  EXPECT_EQ(agent().availability(), A::ready);
  EXPECT_EQ(mirrored(), "asleep") << "the older wake undid the newer sleep";
  settle();
  EXPECT_EQ(agent().availability(), A::asleep);
  EXPECT_EQ(mirrored(), "asleep");
}

TEST_F(AvailabilityTest, LaunchingLockedRecordsOneChangeAfterTheRestoredOnes) {
  seed(AgentState::kAvailabilityHistoryKey,
       R"([{"id":"00000000-0000-4000-8000-000000000001","at":5,"from":"asleep","to":"ready"}])");
  session.setRecord(kLocked);
  observing();
  EXPECT_EQ(agent().availability(), A::screenLocked);
  EXPECT_EQ(changes(),
            (std::vector<std::pair<A, A>>{{A::asleep, A::ready}, {A::ready, A::screenLocked}}));
  ASSERT_EQ(agent().activity().size(), 1u);
  EXPECT_EQ(agent().activity()[0].kind, ActivityKind::mac);
}

std::string historyId(std::size_t index) {
  char id[64];
  std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012zu", index);
  return id;
}

std::string historyJson(std::size_t count) {
  std::string list = "[";
  for (std::size_t i = 0; i < count; ++i) {
    list += std::string(i ? "," : "") + R"({"id":")" + historyId(i) + R"(","at":)" +
            std::to_string(i) + R"(,"from":"ready","to":"asleep"})";
  }
  return list + "]";
}

TEST_F(AvailabilityTest, EachChangeDropsOneOldOneOnceTheHistoryHolds50) {
  for (const std::size_t restored : {std::size_t{49}, std::size_t{50}, std::size_t{60}}) {
    SCOPED_TRACE(restored);
    launchClean();
    seed(AgentState::kAvailabilityHistoryKey, historyJson(restored));
    observing();
    EXPECT_EQ(agent().availabilityHistory().size(), restored) << "not trimmed at launch";
    happen(kLocked, Event::screenLocked);
    const std::size_t expected = restored < 50 ? restored + 1 : restored;
    ASSERT_EQ(agent().availabilityHistory().size(), expected);
    EXPECT_EQ(agent().availabilityHistory().front().to, A::screenLocked);
    const std::size_t oldestKept = restored < 50 ? restored - 1 : restored - 2;
    EXPECT_EQ(agent().availabilityHistory().back().id, historyId(oldestKept));
    EXPECT_EQ(storedCount(AgentState::kAvailabilityHistoryKey), expected);
  }
}

TEST_F(AvailabilityTest, StoredChangesHaveTheirFourKeys) {
  observing();
  happen(std::nullopt, Event::sessionResignedActive);
  const boost::json::object change =
      stored(AgentState::kAvailabilityHistoryKey).get_array()[0].as_object();
  EXPECT_EQ(change.size(), 4u);
  EXPECT_EQ(change.at("from"), "ready");
  EXPECT_EQ(change.at("to"), "no_gui_session");
  EXPECT_EQ(json::numberValue(change.at("at")), 788'918'400.0);
  EXPECT_EQ(change.at("id").as_string().size(), 36u);

  for (const char* bad :
       {R"({"id":"00000000-0000-4000-8000-000000000001","at":1,"from":"ready","to":"away"})",
        R"({"id":"00000000-0000-4000-8000-000000000001","at":1,"from":"ready"})"}) {
    launchClean();
    seed(AgentState::kAvailabilityHistoryKey, std::string("[") + bad + "]");
    observing();
    EXPECT_TRUE(agent().availabilityHistory().empty()) << bad;
  }
}

}  // namespace
}  // namespace kelvo::testing
