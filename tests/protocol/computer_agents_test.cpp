#include "protocol/computer_agents.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

namespace kelvo {
namespace {

using namespace std::chrono_literals;

const base::WallTime kNow = base::WallTime{} + 1'800'000'000s;

ComputerAgents parse(std::string_view json) {
  return ComputerAgents::parse(boost::json::parse(json).as_object(), kNow);
}

TEST(ComputerAgentsTest, ParsesHolderAndListsInOrder) {
  const ComputerAgents agents = parse(R"({
    "holder": {"ref": "r1", "name": "Ada", "since": "2025-03-01T10:00:00.250Z",
               "task": "", "connectionId": "c1", "extra": 1},
    "waiting": [{"ref": "r2", "name": "Bob", "since": "2025-03-01T10:00:00Z", "task": " "},
                {"ref": "r3", "name": "Cy", "since": "2025-03-01T12:00:00.5+02:00"}],
    "paused": []})");
  ASSERT_TRUE(agents.holder);
  EXPECT_EQ(agents.holder->ref, "r1");
  EXPECT_EQ(agents.holder->connectionId, "c1");
  EXPECT_FALSE(agents.holder->task) << "an empty task is no task";
  EXPECT_EQ(agents.holder->since, base::WallTime{} + 1'740'823'200s + 250ms);
  ASSERT_EQ(agents.waiting.size(), 2u);
  EXPECT_EQ(agents.waiting[0].task, " ");
  EXPECT_EQ(agents.waiting[0].since, kNow) << "no fraction: the time of parsing";
  EXPECT_EQ(agents.waiting[1].since, base::WallTime{} + 1'740'823'200s + 500ms);
  EXPECT_FALSE(agents.waiting[1].connectionId);
  EXPECT_TRUE(agents.paused.empty());
  EXPECT_FALSE(agents.isEmpty());
}

TEST(ComputerAgentsTest, AnyBadPartGivesNone) {
  for (const char* params : {
           R"({"holder": {"ref": "r", "name": "n", "since": "x"}})",
           R"({"waiting": [], "paused": [{"ref": "r", "name": 5, "since": "x"}]})",
           R"({"waiting": [{"ref": "r", "since": "x"}], "paused": []})",
           R"({"waiting": null, "paused": []})",
           R"({"waiting": [], "paused": [], "holder": 3})",
       }) {
    EXPECT_EQ(parse(params), ComputerAgents::none()) << params;
  }
  const ComputerAgents idle = parse(R"({"holder": null, "waiting": [], "paused": []})");
  EXPECT_TRUE(idle.isEmpty());
}

TEST(ComputerAgentsTest, OrderWithinAListMatters) {
  const char* a = R"({"ref":"a","name":"A","since":"2025-03-01T10:00:00.1Z"})";
  const char* b = R"({"ref":"b","name":"B","since":"2025-03-01T10:00:00.1Z"})";
  const auto list = [](const char* first, const char* second) {
    return std::string(R"({"waiting":[)") + first + "," + second + R"(],"paused":[]})";
  };
  EXPECT_EQ(parse(list(a, b)), parse(list(a, b)));
  EXPECT_NE(parse(list(a, b)), parse(list(b, a)));
}

}  // namespace
}  // namespace kelvo
