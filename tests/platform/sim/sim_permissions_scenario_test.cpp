#include <gtest/gtest.h>

#include "platform/sim/sim_backend.hpp"

namespace kelvo::platform {
namespace {

TEST(SimPermissionsScenario, SetsTheStartingAccessWithBothGrantedByDefault) {
  struct Case {
    const char* json;
    bool accessibility;
    bool screenRecording;
  };
  const Case cases[] = {
      {"{}", true, true},
      {R"({"permissions": {}})", true, true},
      {R"({"permissions": {"accessibility": false}})", false, true},
      {R"({"permissions": {"screenRecording": false}})", true, false},
      {R"({"permissions": {"accessibility": false, "screenRecording": false}})", false, false},
  };
  for (const auto& c : cases) {
    auto scenario = SimScenario::parse(c.json);
    ASSERT_TRUE(scenario) << c.json << ": " << scenario.error();
    SimBackend backend(*scenario);
    const DesktopAccess access = backend.permissions().current();
    EXPECT_EQ(access.accessibility, c.accessibility) << c.json;
    EXPECT_EQ(access.screenRecording, c.screenRecording) << c.json;
  }
}

TEST(SimPermissionsScenario, RefusesMalformedSectionsNamingTheFault) {
  struct Case {
    const char* json;
    const char* message;
  };
  const Case cases[] = {
      {R"({"permissions": true})", "\"permissions\" must be an object"},
      {R"({"permissions": []})", "\"permissions\" must be an object"},
      {R"({"permissions": {"accessibility": 1}})", "\"accessibility\" must be true or false"},
      {R"({"permissions": {"screenRecording": null}})",
       "\"screenRecording\" must be true or false"},
      {R"({"permissions": {"screenRecording": "true"}})",
       "\"screenRecording\" must be true or false"},
      {R"({"permissions": {"screenCapture": true}})", "unknown member \"screenCapture\""},
  };
  for (const auto& c : cases) {
    auto scenario = SimScenario::parse(c.json);
    ASSERT_FALSE(scenario) << c.json;
    EXPECT_NE(scenario.error().find(c.message), std::string::npos) << scenario.error();
  }
}

}  // namespace
}  // namespace kelvo::platform
