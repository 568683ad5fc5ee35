// The start after an update that waited for the restart.
#include "app/update/finished_update.hpp"

#include <boost/json/serialize.hpp>

#include "app/agent_state_fixture.hpp"
#include "platform/localization.hpp"

namespace kelvo::testing {
namespace {

using FinishedUpdateTest = AgentStateTest;

TEST_F(FinishedUpdateTest, WaitingEntriesReadAsDoneAndOneEntryNamesTheVersionThatRuns) {
  const auto update = ActivityKind::update;
  agent().log("Kelvo", L("update.installedOver"), {.kind = update, .detail = "1.10"});
  agent().log("Kelvo", L("update.installedOver"), {.kind = update, .detail = "1.11"});
  agent().log("Kelvo", L("activity.updating", "1.10"), {.kind = update});
  agent().log("Kelvo", L("activity.updating", "1.9"), {.kind = update});
  agent().log("Kelvo", L("update.installedOver"), {.kind = ActivityKind::system, .detail = "1.9"});

  ASSERT_TRUE(FinishedUpdate::note(agent(), "1.10"));
  std::vector<std::string> summaries;
  for (const auto& entry : agent().activity()) summaries.push_back(entry.summary);
  EXPECT_EQ(summaries, (std::vector<std::string>{
                           L("update.nowRunning", "1.10"),
                           L("update.installedOver"),      // another kind
                           L("activity.updating", "1.9"),  // another version than this one
                           L("activity.updated", "1.10"),
                           L("update.installedOver"),  // a later version still waits
                           L("activity.updated", "1.10"),
                       }));
  EXPECT_NE(
      boost::json::serialize(stored(AgentState::kActivityKey)).find(L("update.nowRunning", "1.10")),
      std::string::npos);

  // Nothing waits any more: the next start says nothing.
  EXPECT_FALSE(FinishedUpdate::note(agent(), "1.10"));
  EXPECT_EQ(agent().activity().size(), 6u);
}

}  // namespace
}  // namespace kelvo::testing
