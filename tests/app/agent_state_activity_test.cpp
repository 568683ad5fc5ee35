// The activity log: insertion cap, folding of screen looks, stored form.

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>

#include "app/agent_state_fixture.hpp"
#include "base/reference_date.hpp"
#include "base/uuid_text.hpp"
#include "platform/localization.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;

// A stored entry whose summary is its index.
std::string entryJson(std::size_t index) {
  char id[64];
  std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012zu", index);
  return std::string(R"({"id":")") + id + R"(","at":)" + std::to_string(index) +
         R"(,"platformName":"P","summary":")" + std::to_string(index) + R"("})";
}

std::string listJson(std::size_t count) {
  std::string list = "[";
  for (std::size_t i = 0; i < count; ++i) list += (i ? "," : "") + entryJson(i);
  return list + "]";
}

TEST_F(AgentStateTest, InsertionKeepsThe500NewestWhileARestoredLogIsTakenAsStored) {
  seed(AgentState::kActivityKey, listJson(510));
  observing();
  ASSERT_EQ(agent().activity().size(), 510u);

  agent().log("P", "new");
  ASSERT_EQ(agent().activity().size(), 500u);
  EXPECT_EQ(agent().activity().front().summary, "new");
  EXPECT_EQ(agent().activity().back().summary, "498");
  EXPECT_EQ(storedCount(AgentState::kActivityKey), 500u);

  agent().log("P", "newer");
  EXPECT_EQ(agent().activity().size(), 500u);
  EXPECT_EQ(agent().activity().back().summary, "497") << "exactly the oldest dropped";
}

TEST_F(AgentStateTest, LooksFoldIntoOneEntryWhileEachFollowsWithin120Seconds) {
  const base::WallTime start = time.wall().now();
  agent().logLooked("Acme", "c1", "Claude", start);
  advance(60s);
  agent().logLooked("Renamed", "c1", "Claude", start + 60s);
  agent().logLooked("Acme", "c1", "Claude", start + 150s);
  ASSERT_EQ(agent().activity().size(), 1u);
  const ActivityEntry& merged = agent().activity().front();
  EXPECT_EQ(merged.count, 3);
  EXPECT_EQ(merged.at, start + 150s);
  EXPECT_EQ(merged.platformName, "Acme") << "the name is not compared";
  EXPECT_EQ(merged.summary, L("activity.looked"));
  EXPECT_EQ(stored(AgentState::kActivityKey).get_array()[0].as_object().at("count"), 3);

  agent().logLooked("Acme", "c1", "Claude", start + 270s);
  EXPECT_EQ(agent().activity().size(), 2u) << "120 s after the last look is too late";
  EXPECT_EQ(agent().activity().front().at, time.wall().now())
      << "a new look takes the current time";
}

TEST_F(AgentStateTest, ALookAfterAnythingElseStartsANewEntry) {
  const base::WallTime now = time.wall().now();
  struct Case {
    const char* what;
    std::function<void()> before;
    std::optional<std::string> connectionId;
    std::optional<std::string> agentName;
  };
  const std::vector<Case> cases = {
      {"another kind",
       [&] {
         agent().log("Acme", "typed",
                     {.kind = ActivityKind::actions, .connectionId = "c1", .agentName = "A"});
       },
       "c1", "A"},
      {"another agent", [&] { agent().logLooked("Acme", "c1", "B", now); }, "c1", "A"},
      {"another connection", [&] { agent().logLooked("Acme", "c2", "A", now); }, "c1", "A"},
      {"an agent against none", [&] { agent().logLooked("Acme", "c1", std::nullopt, now); }, "c1",
       "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    state.reset();
    c.before();
    agent().logLooked("Acme", c.connectionId, c.agentName, now + 1s);
    EXPECT_EQ(agent().activity().size(), 2u);
    EXPECT_FALSE(agent().activity().front().count);
  }
  state.reset();
  agent().logLooked("Acme", std::nullopt, std::nullopt, now);
  agent().logLooked("Acme", std::nullopt, std::nullopt, now - 1h);  // clock went back
  EXPECT_EQ(agent().activity().size(), 1u) << "both unset match; earlier also folds";
}

TEST_F(AgentStateTest, AFoldedCountStopsAtTheLargestValue) {
  const std::string max = std::to_string(std::numeric_limits<std::int64_t>::max());
  seed(AgentState::kActivityKey,
       R"([{"id":"00000000-0000-4000-8000-000000000001","at":)" +
           std::to_string(base::secondsSinceReferenceDate(time.wall().now())) +
           R"(,"platformName":"P","summary":"s","kind":"screen","count":)" + max + "}]");
  observing();
  agent().logLooked("P", std::nullopt, std::nullopt, time.wall().now());
  EXPECT_EQ(agent().activity().front().count, std::numeric_limits<std::int64_t>::max());
}

TEST_F(AgentStateTest, StoredEntriesUseSecondsSince2001UpperCaseIdsAndLeaveUnsetKeysOut) {
  agent().log("Acme", "Ran", {.kind = ActivityKind::terminal, .note = "exit 0"});
  const boost::json::object entry = stored(AgentState::kActivityKey).get_array()[0].as_object();
  EXPECT_EQ(entry.size(), 6u) << json::serialize(entry);
  const std::string id(entry.at("id").as_string());
  EXPECT_EQ(base::canonicalUuidText(id), id);
  EXPECT_EQ(id[14], '4') << "random, version 4";
  // The virtual wall clock starts at 2026-01-01 00:00:00 UTC.
  EXPECT_DOUBLE_EQ(*json::numberValue(entry.at("at")), 788'918'400.0);
  EXPECT_EQ(entry.at("kind"), "terminal");
  EXPECT_EQ(entry.at("note"), "exit 0");
  for (const char* absent : {"connectionId", "detail", "count", "agentName"}) {
    EXPECT_FALSE(entry.contains(absent)) << absent;
  }
}

TEST_F(AgentStateTest, StoredKindsReadLenientlyAndWriteBackUnchanged) {
  seed(
      AgentState::kActivityKey,
      R"([{"id":"0e3a76f5-5c3b-4b0e-9d43-0d6f7a0b1c2d","at":-3.5,"platformName":"P","summary":"a","kind":"teleport","note":null},)"
      R"({"id":"0E3A76F5-5C3B-4B0E-9D43-0D6F7A0B1C2E","at":1e300,"platformName":"Kelvo","summary":"b"}])");
  observing();
  ASSERT_EQ(agent().activity().size(), 2u);
  const ActivityEntry& unknown = agent().activity()[0];
  EXPECT_EQ(unknown.kind, ActivityKind::system);
  EXPECT_EQ(unknown.id, "0E3A76F5-5C3B-4B0E-9D43-0D6F7A0B1C2D");
  EXPECT_FALSE(unknown.note);
  EXPECT_EQ(unknown.at, base::fromSecondsSinceReferenceDate(-3.5));
  EXPECT_EQ(agent().activity()[1].at, base::WallTime::max()) << "saturates";

  EXPECT_EQ(agent().activity()[1].resolvedKind(), guessActivityKind("Kelvo"));
  EXPECT_EQ(guessActivityKind(L("activity.system")), ActivityKind::system);
  EXPECT_EQ(guessActivityKind("Acme"), ActivityKind::actions);

  agent().log("P", "c");
  const boost::json::array list = stored(AgentState::kActivityKey).get_array();
  EXPECT_EQ(list[1].as_object().at("kind"), "system");
  EXPECT_EQ(list[1].as_object().at("at"), -3.5);
  EXPECT_FALSE(list[2].as_object().contains("kind"));
}

TEST_F(AgentStateTest, InvalidUtf8FromOutsideCannotBlockTheStoredLog) {
  agent().log("Bad\xFF", "summary", {.agentName = std::string("\xC3")});
  agent().log("P", "next");
  const boost::json::array list = stored(AgentState::kActivityKey).get_array();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].as_object().at("platformName"), "Bad\xEF\xBF\xBD");
}

}  // namespace
}  // namespace kelvo::testing
