#include "protocol/action_model.hpp"

#include <string>

#include <gtest/gtest.h>

#include "protocol/json_model.hpp"

namespace kelvo {
namespace {

using json::ReadError;

TEST(ActionModelTest, ReadsEveryFieldAndRoundTrips) {
  const Action drag = json::decode<Action>(
      R"({"type": "drag", "from": {"x": 0, "y": 1.5}, "to": {"x": 100, "y": 50},
          "button": "middle", "durationMs": 300, "unknown": [1]})");
  EXPECT_EQ(drag, (Action{.type = TypeEnum::drag,
                          .button = MouseButton::middle,
                          .durationMS = 300,
                          .from = From{0, 1.5},
                          .to = To{100, 50}}));

  const Action full{.type = TypeEnum::click,
                    .x = 10,
                    .y = -20.25,
                    .button = MouseButton::mouseButtonRight,
                    .count = 2,
                    .modifiers = std::vector{Modifier::cmd, Modifier::win},
                    .durationMS = 1,
                    .from = From{1, 2},
                    .to = To{3, 4},
                    .dx = 0.5,
                    .dy = -1,
                    .text = "héllo",
                    .keys = std::vector<std::string>{"cmd", "c"},
                    .ms = 9,
                    .elementID = "e1",
                    .snapshotID = "snp_0"};
  const std::string written = json::jsonData(full);
  EXPECT_EQ(json::decode<Action>(written), full);
  EXPECT_NE(written.find(R"("durationMs":1)"), std::string::npos);
  EXPECT_NE(written.find(R"("elementId":"e1")"), std::string::npos);
  EXPECT_NE(written.find(R"("button":"right")"), std::string::npos);

  // Absent values are left out, never written as null.
  EXPECT_EQ(json::jsonData(Action{.type = TypeEnum::wait}), R"({"type":"wait"})");
  EXPECT_EQ(json::with(full, json::set(&Action::text, std::nullopt)).text, std::nullopt);
}

TEST(ActionModelTest, IsStricterThanTheRunningParserInPlaces) {
  struct Case {
    const char* json;
    ReadError::Kind kind;
  };
  const Case cases[] = {
      // The running parser reads these as a left click, count 1.
      {R"({"type": "click", "x": 10, "y": 20, "button": "back"})", ReadError::Kind::dataCorrupted},
      {R"({"type": "click", "x": 10, "y": 20, "count": 2.5})", ReadError::Kind::dataCorrupted},
      {R"({"type": "click", "x": 1, "y": 1, "modifiers": ["cmd", "Shift"]})",
       ReadError::Kind::dataCorrupted},
      {R"({"type": "click", "x": 1, "y": 1, "count": "1"})", ReadError::Kind::typeMismatch},
      {R"({"type": "Click"})", ReadError::Kind::dataCorrupted},
      {R"({"x": 1})", ReadError::Kind::keyNotFound},
      {R"({"type": null})", ReadError::Kind::valueNotFound},
      {R"({"type": "drag", "from": [0, 0]})", ReadError::Kind::typeMismatch},
      {R"({"type": "drag", "to": {"x": 1}})", ReadError::Kind::keyNotFound},
  };
  for (const Case& c : cases) {
    try {
      json::decode<Action>(c.json);
      ADD_FAILURE() << c.json;
    } catch (const ReadError& error) {
      EXPECT_EQ(error.kind(), c.kind) << c.json;
    }
  }
  // ...and more lenient in others: an empty chord and a list without the type's keys read.
  EXPECT_EQ(json::decode<Action>(R"({"type": "key", "keys": []})").keys,
            std::vector<std::string>{});
  EXPECT_EQ(json::decode<Action>(R"({"type": "click", "text": null})"),
            Action{.type = TypeEnum::click});
}

TEST(ActionModelTest, VocabulariesHaveTheirWireTexts) {
  EXPECT_EQ(json::rawValue(TypeEnum::clickElement), "click_element");
  EXPECT_EQ(json::rawValue(TypeEnum::mouseDown), "mouse_down");
  EXPECT_EQ(json::fromRawValue<TypeEnum>("set_value"), TypeEnum::setValue);
  EXPECT_EQ(json::fromRawValue<MouseButton>("left"), MouseButton::mouseButtonLeft);
  EXPECT_EQ(json::fromRawValue<Modifier>("win"), Modifier::win);
  EXPECT_EQ(json::fromRawValue<Modifier>("Win"), std::nullopt);
}

}  // namespace
}  // namespace kelvo
