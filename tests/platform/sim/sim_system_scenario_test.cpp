#include <gtest/gtest.h>

#include "platform/sim/sim_backend.hpp"

namespace kelvo::platform {
namespace {

TEST(SimSystemScenario, SystemSectionSetsOrRemovesEachFact) {
  const SimSystemFacts defaults;
  struct Case {
    const char* json;
    SimSystemFacts facts;
  };
  const Case cases[] = {
      {"{}", defaults},
      {R"({"system": {}})", defaults},
      {R"({"system": {"computerName": "Anna\u0007's Mac", "osVersion": [14, 5, 0],
          "residentMemoryBytes": 18446744073709551615, "homeVolumeAvailableBytes": 0}})",
       {.computerName = "Anna\a's Mac",
        .osVersion = OsVersion{14, 5, 0},
        .residentMemoryBytes = 18446744073709551615u,
        .homeVolumeAvailableBytes = 0}},
      // null: the system cannot answer that query.
      {R"({"system": {"computerName": null, "osVersion": null, "residentMemoryBytes": null,
          "homeVolumeAvailableBytes": null}})",
       {.computerName = std::nullopt,
        .osVersion = std::nullopt,
        .residentMemoryBytes = std::nullopt,
        .homeVolumeAvailableBytes = std::nullopt}},
  };
  for (const auto& c : cases) {
    auto scenario = SimScenario::parse(c.json);
    ASSERT_TRUE(scenario) << c.json << ": " << scenario.error();
    SimBackend backend(*scenario);
    EXPECT_EQ(backend.systemInfo().facts(), c.facts) << c.json;
  }
}

TEST(SimSystemScenario, ScreensSectionListsTheScreensMainFirst) {
  struct Case {
    const char* json;
    std::vector<ScreenInfo> screens;
  };
  const Case cases[] = {
      {"{}", {{.width = 1920, .height = 1080, .scaleFactor = 1, .displayId = 1}}},
      {R"({"screens": []})", {}},
      {R"({"screens": [{"width": 1512.5, "height": 982, "scaleFactor": 2, "displayId": 4294967295},
                       {"x": -1280, "y": 10, "width": 1280, "height": 1024}]})",
       {{.width = 1512.5, .height = 982, .scaleFactor = 2, .displayId = 4294967295u},
        {.x = -1280, .y = 10, .width = 1280, .height = 1024, .scaleFactor = 1, .displayId = 2}}},
  };
  for (const auto& c : cases) {
    auto scenario = SimScenario::parse(c.json);
    ASSERT_TRUE(scenario) << c.json << ": " << scenario.error();
    SimBackend backend(*scenario);
    EXPECT_EQ(backend.screens().list(), c.screens) << c.json;
  }
}

TEST(SimSystemScenario, RefusesMalformedSectionsNamingTheFault) {
  struct Case {
    const char* json;
    const char* message;
  };
  const Case cases[] = {
      {R"({"system": []})", "\"system\" must be an object"},
      {R"({"system": {"hostName": "x"}})", "system: unknown member \"hostName\""},
      {R"({"system": {"computerName": 5}})", "\"computerName\" must be a string or null"},
      {R"({"system": {"osVersion": "14.5.0"}})", "array of three whole numbers"},
      {R"({"system": {"osVersion": [14, 5]}})", "array of three whole numbers"},
      {R"({"system": {"osVersion": [14, 5, 4294967296]}})", "\"osVersion\"[2] must be a whole"},
      {R"({"system": {"osVersion": [14, -1, 0]}})", "\"osVersion\"[1] must be a whole"},
      {R"({"system": {"residentMemoryBytes": 1.5}})", "\"residentMemoryBytes\" must be a whole"},
      {R"({"system": {"homeVolumeAvailableBytes": -1}})", "must be a whole number"},
      {R"({"screens": {}})", "\"screens\" must be an array"},
      {R"({"screens": [1]})", "screens[0] must be an object"},
      {R"({"screens": [{"width": 10}]})", "\"width\" and \"height\" are required"},
      {R"({"screens": [{"width": 10, "height": 0}]})", "\"height\" must be above 0"},
      {R"({"screens": [{"width": 10, "height": 5, "scaleFactor": -2}]})", "must be above 0"},
      {R"({"screens": [{"width": "10", "height": 5}]})", "\"width\" must be a number"},
      {R"({"screens": [{"width": 1e999, "height": 5}]})", "screens[0]"},
      {R"({"screens": [{"width": 10, "height": 5, "displayId": 4294967296}]})",
       "\"displayId\" must be a whole number from 0 to 4294967295"},
      {R"({"screens": [{"width": 10, "height": 5, "displayId": 1.0}]})", "\"displayId\""},
      {R"({"screens": [{"width": 10, "height": 5, "main": true}]})", "unknown member \"main\""},
  };
  for (const auto& c : cases) {
    auto scenario = SimScenario::parse(c.json);
    ASSERT_FALSE(scenario) << c.json;
    EXPECT_NE(scenario.error().find(c.message), std::string::npos) << scenario.error();
  }
}

TEST(SimSystemScenario, SettingTheScreensNotifiesOnce) {
  SimScreens screens;
  int notifications = 0;
  screens.changed().connect([&] {
    ++notifications;
    EXPECT_TRUE(screens.list().empty());  // the new list is in place when it is told
  });
  screens.setScreens({});
  EXPECT_EQ(notifications, 1);
}

}  // namespace
}  // namespace kelvo::platform
