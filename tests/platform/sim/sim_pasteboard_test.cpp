// The simulated clipboard and its scenario section.

#include <gtest/gtest.h>

#include "platform/sim/sim_backend.hpp"

namespace kelvo::platform {
namespace {

TEST(SimPasteboard, ScenarioSeedsTheTextCopiedBeforeStart) {
  auto scenario = SimScenario::parse(R"({"pasteboard": {"text": "copied earlier"}})");
  ASSERT_TRUE(scenario) << scenario.error();
  SimBackend backend(*scenario);
  EXPECT_EQ(backend.pasteboard().text(), "copied earlier");

  for (const char* json : {"{}", R"({"pasteboard": {}})", R"({"pasteboard": {"text": null}})"}) {
    auto empty = SimScenario::parse(json);
    ASSERT_TRUE(empty) << json << ": " << empty.error();
    EXPECT_EQ(SimBackend(*empty).pasteboard().text(), std::nullopt) << json;
  }
  for (const char* json : {R"({"pasteboard": "text"})", R"({"pasteboard": {"text": 5}})",
                           R"({"pasteboard": {"text": "a", "image": true}})"}) {
    EXPECT_FALSE(SimScenario::parse(json)) << json;
  }
}

TEST(SimPasteboard, EveryChangeMovesTheCountAndWritesAreRecorded) {
  SimPasteboard pasteboard;
  std::int64_t seen = pasteboard.changeCount();
  pasteboard.copyFromElsewhere("a");
  EXPECT_NE(pasteboard.changeCount(), seen);
  seen = pasteboard.changeCount();
  pasteboard.copyFromElsewhere(std::nullopt);
  EXPECT_NE(pasteboard.changeCount(), seen);
  EXPECT_EQ(pasteboard.text(), std::nullopt) << "an image only is no text";
  seen = pasteboard.changeCount();
  pasteboard.setText("");
  EXPECT_NE(pasteboard.changeCount(), seen);
  EXPECT_EQ(pasteboard.text(), "");
  EXPECT_EQ(pasteboard.writes(), std::vector<std::string>{""});
}

}  // namespace
}  // namespace kelvo::platform
