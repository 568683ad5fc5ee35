#include <gtest/gtest.h>

#include "platform/sim/sim_backend.hpp"

namespace kelvo::platform {
namespace {

TEST(SimScenario, SeedsTheSecretStore) {
  auto scenario = SimScenario::parse(
      R"({"secrets": [{"service": "dev.kelvo.agent", "account": "machine_token", "value": "t1"}]})");
  ASSERT_TRUE(scenario) << scenario.error();
  SimBackend backend(*scenario);
  EXPECT_EQ(backend.secretStore().peek("dev.kelvo.agent", "machine_token"), "t1");
}

TEST(SimScenario, RefusesMalformedFilesWithAMessage) {
  for (const char* text : {
           "", "[]", "{\"secrets\": {}}", "{\"secrets\": [1]}",
           R"({"secrets": [{"service": "s", "account": 2, "value": "v"}]})", "{\"screns\": []}",
           "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]"
           "]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]",
       }) {
    auto scenario = SimScenario::parse(text);
    EXPECT_FALSE(scenario) << text;
    if (!scenario) {
      EXPECT_FALSE(scenario.error().empty());
    }
  }
  EXPECT_FALSE(SimScenario::load("/nonexistent/scenario.json"));
  EXPECT_TRUE(SimScenario::parse("{}"));
}

}  // namespace
}  // namespace kelvo::platform
