#include "desktop/input_action.hpp"

#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "protocol/json_value.hpp"
#include "protocol/request_params.hpp"

namespace kelvo {
namespace {

using Button = InputAction::MouseButton;
using Modifier = InputAction::Modifier;

boost::json::value document(std::string_view text) {
  auto parsed = json::parse(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? *parsed : boost::json::value();
}

// The parsed action, or nothing when the action is refused.
std::optional<InputAction> parsed(std::string_view text) {
  const boost::json::value object = document(text);
  try {
    return InputAction::parse(object.as_object());
  } catch (const protocol::InvalidRequest&) {
    return std::nullopt;
  }
}

TEST(InputActionTest, ParsesEachTypeWithItsDefaults) {
  struct Case {
    const char* json;
    InputAction action;
  };
  const Case cases[] = {
      {R"({"type": "move", "x": 10, "y": 20.5})", InputAction::move(10, 20.5)},
      {R"({"type": "click", "x": 10, "y": 20})", InputAction::click(10, 20, Button::left, 1, {})},
      {R"({"type": "click", "x": 1, "y": 2, "button": "right", "count": 2,
           "modifiers": ["cmd", "win", "shift"]})",
       InputAction::click(1, 2, Button::right, 2, {Modifier::cmd, Modifier::shift})},
      {R"({"type": "mouse_down", "x": -3, "y": 4, "button": "middle"})",
       InputAction::mouseDown(-3, 4, Button::middle)},
      {R"({"type": "mouse_up", "x": 3, "y": 4})", InputAction::mouseUp(3, 4, Button::left)},
      {R"({"type": "drag", "from": {"x": 0, "y": 0}, "to": {"x": 100, "y": 50}})",
       InputAction::drag({0, 0}, {100, 50}, Button::left, 300)},
      {R"({"type": "drag", "from": {"x": 1, "y": 2, "z": "?"}, "to": {"x": 3, "y": 4},
           "button": "right", "durationMs": 1000})",
       InputAction::drag({1, 2}, {3, 4}, Button::right, 1000)},
      {R"({"type": "scroll", "x": 5, "y": 5})", InputAction::scroll(5, 5, 0, 0)},
      {R"({"type": "scroll", "x": 5, "y": 5, "dx": -1.5, "dy": 3})",
       InputAction::scroll(5, 5, -1.5, 3)},
      {R"({"type": "type", "text": ""})", InputAction::type("")},
      {R"({"type": "key", "keys": ["cmd", "c"]})", InputAction::key({"cmd", "c"})},
      {R"({"type": "wait"})", InputAction::wait(0)},
      {R"({"type": "wait", "ms": -5})", InputAction::wait(-5)},
      {R"({"type": "click_element", "snapshotId": "snp_1", "elementId": ""})",
       InputAction::clickElement("snp_1", "")},
      {R"({"type": "set_value", "snapshotId": "s", "elementId": "e2", "text": ""})",
       InputAction::setValue("s", "e2", "")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parsed(c.json), c.action) << c.json;
  }
}

TEST(InputActionTest, IllTypedOptionalValuesTakeTheirDefaults) {
  struct Case {
    const char* json;
    InputAction action;
  };
  const Case cases[] = {
      // Buttons: any other word, letter case or type is the left button, never a refusal.
      {R"({"type": "click", "x": 10, "y": 20, "button": "back", "count": 2.5,
           "modifiers": ["cmd", "win", "cmd"]})",
       InputAction::click(10, 20, Button::left, 1, {Modifier::cmd, Modifier::cmd})},
      {R"({"type": "click", "x": 0, "y": 0, "button": "Middle", "modifiers": ["CMD", "alt"]})",
       InputAction::click(0, 0, Button::left, 1, {Modifier::alt})},
      {R"({"type": "mouse_down", "x": 0, "y": 0, "button": 2})", InputAction::mouseDown(0, 0)},
      // One element that is not a string drops every modifier.
      {R"({"type": "click", "x": 0, "y": 0, "modifiers": ["cmd", 1]})", InputAction::click(0, 0)},
      {R"({"type": "click", "x": 0, "y": 0, "modifiers": "cmd"})", InputAction::click(0, 0)},
      {R"({"type": "click", "x": 0, "y": 0, "count": "3"})", InputAction::click(0, 0)},
      {R"({"type": "click", "x": 0, "y": 0, "count": true})", InputAction::click(0, 0)},
      // Integers are whole numbers in range; 2.0 is one, huge numbers are not.
      {R"({"type": "click", "x": 0, "y": 0, "count": 2.0})",
       InputAction::click(0, 0, Button::left, 2)},
      {R"({"type": "click", "x": 0, "y": 0, "count": 1e300})", InputAction::click(0, 0)},
      {R"({"type": "drag", "from": {"x": 0, "y": 0}, "to": {"x": 1, "y": 1}, "durationMs": 250.5})",
       InputAction::drag({0, 0}, {1, 1}, Button::left, 300)},
      {R"({"type": "drag", "from": {"x": 0, "y": 0}, "to": {"x": 1, "y": 1},
           "durationMs": 18446744073709551615})",
       InputAction::drag({0, 0}, {1, 1}, Button::left, 300)},
      {R"({"type": "wait", "ms": "100"})", InputAction::wait(0)},
      {R"({"type": "wait", "ms": 9223372036854775807})",
       InputAction::wait(std::numeric_limits<std::int64_t>::max())},
      {R"({"type": "scroll", "x": 1, "y": 1, "dx": "4", "dy": null})", InputAction::scroll(1, 1)},
      // No range is enforced, and keys of other types are ignored.
      {R"({"type": "click", "x": -1e300, "y": 0, "count": -4, "text": 5})",
       InputAction::click(-1e300, 0, Button::left, -4)},
      {R"({"type": "move", "x": 1, "y": 2, "keys": 7, "button": []})", InputAction::move(1, 2)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parsed(c.json), c.action) << c.json;
  }
}

TEST(InputActionTest, RefusesMissingOrIllTypedRequiredValues) {
  const char* refused[] = {
      R"({})",
      R"({"x": 1, "y": 1})",
      R"({"type": 1})",
      R"({"type": null})",
      R"({"type": "Click", "x": 1, "y": 1})",
      R"({"type": "Move", "x": 1, "y": 1})",
      R"({"type": "tap", "x": 1, "y": 1})",
      R"({"type": "move", "x": "10", "y": 20})",
      R"({"type": "move", "x": 10})",
      R"({"type": "click", "x": 10, "y": true})",
      R"({"type": "mouse_down", "y": 1})",
      R"({"type": "mouse_up", "x": 1, "y": null})",
      R"({"type": "drag", "from": [0, 0], "to": {"x": 1, "y": 1}})",
      R"({"type": "drag", "from": {"x": 0, "y": 0}, "to": {"x": 1}})",
      R"({"type": "drag", "from": {"x": 0, "y": 0}})",
      R"({"type": "scroll", "x": 1})",
      R"({"type": "type"})",
      R"({"type": "type", "text": 5})",
      R"({"type": "key", "keys": []})",
      R"({"type": "key", "keys": ["cmd", 1]})",
      R"({"type": "key", "keys": "cmd"})",
      R"({"type": "key"})",
      R"({"type": "click_element", "snapshotId": "s"})",
      R"({"type": "click_element", "snapshotId": 1, "elementId": "e0"})",
      R"({"type": "set_value", "snapshotId": "s", "elementId": "e0"})",
  };
  for (const char* json : refused) {
    EXPECT_EQ(parsed(json), std::nullopt) << json;
  }
}

TEST(InputActionTest, ButtonAndModifierRawValuesMatchExactly) {
  EXPECT_EQ(json::fromRawValue<Button>("right"), Button::right);
  EXPECT_EQ(json::fromRawValue<Button>("Right"), std::nullopt);
  EXPECT_EQ(json::fromRawValue<Modifier>("fn"), Modifier::fn);
  EXPECT_EQ(json::fromRawValue<Modifier>("win"), std::nullopt);
  // The input driver's button numbers.
  EXPECT_EQ(static_cast<int>(Button::left), 0);
  EXPECT_EQ(static_cast<int>(Button::right), 1);
  EXPECT_EQ(static_cast<int>(Button::middle), 2);
  EXPECT_EQ(InputAction::key({"a"}).kind(), InputAction::Kind::key);
  EXPECT_EQ(json::rawValue(InputAction::setValue("", "", "").kind()), "set_value");
}

// The outcome of parsing a whole request: the actions, or nothing when it is refused.
std::optional<ActionsParams> parsedRequest(std::string_view text) {
  const boost::json::value params = document(text);
  try {
    return ActionsParams::read(params.as_object());
  } catch (const protocol::InvalidRequest&) {
    return std::nullopt;
  }
}

TEST(InputActionTest, OneBadActionRefusesTheWholeList) {
  // The third action lacks "y": nothing of the list comes back, so nothing can run.
  EXPECT_EQ(parsedRequest(R"({"actions": [{"type": "move", "x": 1, "y": 1},
                                          {"type": "click", "x": 1, "y": 1},
                                          {"type": "click", "x": 1}]})"),
            std::nullopt);
  const char* refused[] = {
      R"({})",
      R"({"actions": null})",
      R"({"actions": {"type": "wait"}})",
      R"({"actions": [{"type": "wait"}, 5]})",
      R"({"actions": [{"type": "wait"}, [{"type": "wait"}]]})",
      R"({"actions": [{"type": "wait"}, {}]})",
  };
  for (const char* json : refused) {
    EXPECT_EQ(parsedRequest(json), std::nullopt) << json;
  }
}

TEST(InputActionTest, ParsesListsInOrderWithTheExpectedApplication) {
  const auto request = parsedRequest(R"({"actions": [{"type": "wait", "ms": 5},
                                                     {"type": "type", "text": "hi"}],
                                         "expectBundleId": "org.example.App"})");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->actions,
            (std::vector<InputAction>{InputAction::wait(5), InputAction::type("hi")}));
  EXPECT_EQ(request->expectBundleId, "org.example.App");

  const char* noExpectation[] = {
      R"({"actions": []})",
      R"({"actions": [], "expectBundleId": ""})",
      R"({"actions": [], "expectBundleId": 3})",
  };
  for (const char* json : noExpectation) {
    const auto empty = parsedRequest(json);
    ASSERT_TRUE(empty) << json;
    EXPECT_TRUE(empty->actions.empty());
    EXPECT_EQ(empty->expectBundleId, std::nullopt) << json;
  }
}

}  // namespace
}  // namespace kelvo
