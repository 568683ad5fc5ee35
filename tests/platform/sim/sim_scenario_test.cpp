#include <gtest/gtest.h>

#include "platform/login_session_printing.hpp"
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

TEST(SimScenario, SessionSectionSetsTheStartingSession) {
  struct Case {
    const char* json;
    std::optional<LoginSessionRecord> session;
  };
  const Case cases[] = {
      {"{}", LoginSessionRecord{.screenLocked = false, .onConsole = true}},
      {R"({"session": {"present": true, "screenLocked": true, "onConsole": false}})",
       LoginSessionRecord{.screenLocked = true, .onConsole = false}},
      // Left-out members are facts the session does not report.
      {R"({"session": {}})", LoginSessionRecord{}},
      {R"({"session": {"onConsole": false}})",
       LoginSessionRecord{.screenLocked = std::nullopt, .onConsole = false}},
      {R"({"session": {"present": false}})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto scenario = SimScenario::parse(c.json);
    ASSERT_TRUE(scenario) << c.json << ": " << scenario.error();
    SimBackend backend(*scenario);
    EXPECT_EQ(backend.loginSession().current(), c.session) << c.json;
  }
}

TEST(SimScenario, RefusesMalformedSessionsNamingTheFault) {
  struct Case {
    const char* json;
    const char* message;
  };
  const Case cases[] = {
      {R"({"session": true})", "\"session\" must be an object"},
      {R"({"session": {"screenLocked": 1}})", "\"screenLocked\" must be true or false"},
      {R"({"session": {"onConsole": null}})", "\"onConsole\" must be true or false"},
      {R"({"session": {"present": "yes"}})", "\"present\" must be true or false"},
      {R"({"session": {"locked": true}})", "unknown member \"locked\""},
      {R"({"session": {"present": false, "screenLocked": false}})", "need \"present\": true"},
  };
  for (const auto& c : cases) {
    auto scenario = SimScenario::parse(c.json);
    ASSERT_FALSE(scenario) << c.json;
    EXPECT_NE(scenario.error().find(c.message), std::string::npos) << scenario.error();
  }
}

TEST(SimScenario, RefusesMalformedFilesWithAMessage) {
  for (const char* text : {
           "",
           "[]",
           "{\"secrets\": {}}",
           "{\"secrets\": [1]}",
           R"({"secrets": [{"service": "s", "account": 2, "value": "v"}]})",
           "{\"screns\": []}",
           "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]"
           "]"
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
