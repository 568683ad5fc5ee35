#include <gtest/gtest.h>

#include "platform/sim/sim_backend.hpp"
#include "platform/sim/sim_scenario.hpp"

namespace kelvo::platform {
namespace {

TEST(SimAccessibilityScenarioTest, ScriptedTreeWithMalformedValues) {
  auto scenario = SimScenario::parse(R"({"accessibility": {"applications": [{
      "pid": 4242, "focusedWindow": 0,
      "element": {"attributes": {"AXRole": "AXApplication"}, "children": [
        {"attributes": {"AXRole": "AXWindow"}, "frame": [0, 0, 800, 600], "children": [
          {"attributes": {"AXRole": "AXButton", "AXTitle": 7, "AXValue": [1], "AXDescription": null},
           "frame": [10, 10, 80, 24], "actions": ["AXPress"], "readDelayMs": 300,
           "failing": ["AXHelp"], "label": "odd"}]}]}}]}})");
  ASSERT_TRUE(scenario) << scenario.error();
  SimBackend backend(*scenario);
  auto& api = backend.accessibility();
  api.setTimeSink([](Duration) {});
  auto app = api.applicationElement(4242);
  auto window = readElement(api, app, ax::kFocusedWindow);
  ASSERT_TRUE(window);
  auto button = readElements(api, window, ax::kChildren).value().at(0);
  EXPECT_EQ(api.attribute(button, ax::kTitle).value(), AxValue(7.0));
  EXPECT_EQ(api.attribute(button, ax::kValue).value(), AxValue(AxOpaque{}));
  EXPECT_EQ(api.attribute(button, ax::kDescription).value(), AxValue(AxOpaque{}));
  EXPECT_EQ(api.attribute(button, ax::kHelp).error(), AxError::failure);
  EXPECT_EQ(api.attribute(button, ax::kSize).value(), AxValue(base::Size{80, 24}));
  // One read describes the element, field by field as the typed reads see them.
  const auto reads = api.readCount();
  auto info = api.describe(button);
  ASSERT_TRUE(info);
  EXPECT_EQ(api.readCount(), reads + 1);
  EXPECT_EQ(info->role, "AXButton");
  EXPECT_FALSE(info->title);        // a number is no title
  EXPECT_FALSE(info->description);  // nor is null
  EXPECT_EQ(info->value, AxValue(AxOpaque{}));
  EXPECT_EQ(info->frame, (AxFrame{{10, 10}, {80, 24}}));
  EXPECT_EQ(info->childCount, 0u);
  EXPECT_EQ(api.describe(window).value().childCount, 1u);
  ASSERT_TRUE(api.performAction(button, ax::kPress));
  EXPECT_EQ(api.effects().at(0), (SimAxEffect{"odd", "AXPress", std::nullopt}));
  // 300 ms per read is more than a 0.25 s messaging time-out.
  api.setMessagingTimeout(app, 0.25f);
  EXPECT_EQ(api.attribute(button, ax::kRole).error(), AxError::timedOut);
  EXPECT_EQ(api.describe(button).error(), AxError::timedOut);
}

TEST(SimAccessibilityScenarioTest, Refusals) {
  for (
      const char* bad : {
          R"({"accessibility": []})",
          R"({"accessibility": {"apps": []}})",
          R"({"accessibility": {"applications": [{"element": {}}]}})",
          R"({"accessibility": {"applications": [{"pid": 0, "element": {}}]}})",
          R"({"accessibility": {"applications": [{"pid": 1}]}})",
          R"({"accessibility": {"applications": [{"pid": 1, "element": {}}, {"pid": 1, "element": {}}]}})",
          R"({"accessibility": {"applications": [{"pid": 1, "element": {"frame": [1, 2]}}]}})",
          R"({"accessibility": {"applications": [{"pid": 1, "element": {"readDelayMs": -1}}]}})",
          R"({"accessibility": {"applications": [{"pid": 1, "element": {"colour": "red"}}]}})",
      }) {
    EXPECT_FALSE(SimScenario::parse(bad)) << bad;
  }
}

}  // namespace
}  // namespace kelvo::platform
