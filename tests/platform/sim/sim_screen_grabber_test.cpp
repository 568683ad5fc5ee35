#include "platform/sim/sim_screen_grabber.hpp"

#include <gtest/gtest.h>

#include "platform/sim/sim_scenario.hpp"

namespace kelvo::platform {
namespace {

TEST(SimCaptureScenario, DrawsTheScriptedScreenOnTheChosenDisplay) {
  auto scenario = SimScenario::parse(R"({
    "screens": [{"width": 40, "height": 30, "displayId": 5},
                {"x": 40, "width": 20, "height": 10, "scaleFactor": 2, "displayId": 6}],
    "capture": {"background": "#102030",
                "areas": [{"x": 45, "y": 1, "width": 2, "height": 2, "color": "#FFaa00"}]}})");
  ASSERT_TRUE(scenario) << scenario.error();
  SimScreens screens(scenario->screens);
  SimScreenGrabber grabber(screens, scenario->capture);

  auto second = grabber.grab({.displayId = 6, .blanked = {{46, 2, 1, 1}}});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->screen.displayId, 6u);
  EXPECT_EQ(second->image.width, 40);  // device pixels
  EXPECT_EQ(second->image.rgbAt(10, 2), 0xffaa00u);
  EXPECT_EQ(second->image.rgbAt(12, 4), 0u);  // blanked over the area
  EXPECT_EQ(second->image.rgbAt(0, 0), 0x102030u);

  // An unknown display falls back to the first one.
  auto first = grabber.grab({.displayId = 99});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->screen.displayId, 5u);
}

TEST(SimCaptureScenario, ScriptsFailures) {
  for (const auto& [text, kind] : {std::pair{"no_display", GrabFailure::Kind::noDisplay},
                                   {"failed", GrabFailure::Kind::failed}}) {
    auto scenario = SimScenario::parse(std::string(R"({"capture": {"failure": ")") + text + "\"}}");
    ASSERT_TRUE(scenario) << scenario.error();
    SimScreens screens;
    SimScreenGrabber grabber(screens, scenario->capture);
    auto grabbed = grabber.grab({});
    ASSERT_FALSE(grabbed);
    EXPECT_EQ(grabbed.error().kind, kind);
  }
}

TEST(SimCaptureScenario, RefusesMalformedSectionsNamingTheFault) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"capture": []})", "\"capture\" must be an object"},
      {R"({"capture": {"background": "#12345"}})", "background"},
      {R"({"capture": {"background": "#12345g"}})", "background"},
      {R"({"capture": {"areas": [{"width": 1, "height": 1}]}})", "required"},
      {R"({"capture": {"areas": [{"width": 0, "height": 1, "color": "#000000"}]}})", "above 0"},
      {R"({"capture": {"areas": [{"x": 1e300, "width": 1, "height": 1, "color": "#000000"}]}})",
       "finite"},
      {R"({"capture": {"failure": "sometimes"}})", "failure"},
      {R"({"capture": {"colour": "#000000"}})", "unknown member"},
  };
  for (const auto& [json, fault] : cases) {
    auto scenario = SimScenario::parse(json);
    ASSERT_FALSE(scenario) << json;
    EXPECT_NE(scenario.error().find(fault), std::string::npos) << scenario.error();
  }
}

TEST(SimScreenGrabber, RefusesAbsurdScreenSizesInsteadOfAllocating) {
  SimScreens screens({{.width = 1e9, .height = 10}});
  SimScreenGrabber grabber(screens);
  auto grabbed = grabber.grab({});
  ASSERT_FALSE(grabbed);
  EXPECT_EQ(grabbed.error().kind, GrabFailure::Kind::failed);
}

}  // namespace
}  // namespace kelvo::platform
