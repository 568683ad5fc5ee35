#include "app/activity_wording.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

using Action = InputAction;
using Keys = std::vector<std::string>;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// The English texts are compared whole, so the tables' format specifiers are
// checked too: they must take the arguments in the order given.
TEST(ActivityWordingTest, ActionListsNameKindsInFirstOccurrenceOrderWithCounts) {
  const std::optional<std::string> none;
  struct Case {
    const char* name;
    std::vector<InputAction> list;
    std::optional<std::string> app;
    ActivityWording::Actions expected;
  };
  const std::vector<Case> cases = {
      {"empty list waits", {}, none, {"Waited", "0 actions", ""}},
      {"empty list in an app", {}, "Notes", {"Waited in Notes", "0 actions", ""}},
      {"waits and mouse-ups wait",
       {Action::wait(10), Action::mouseUp(1, 1)},
       none,
       {"Waited", "2 actions", ""}},
      {"moves only",
       {Action::move(1, 1), Action::move(2, 2)},
       none,
       {"Moved the pointer", "2 actions", ""}},
      {"click count, mouse down, mouse up",
       {Action::click(1, 1, InputAction::MouseButton::left, 2), Action::mouseDown(1, 1),
        Action::mouseUp(1, 1)},
       none,
       {"Clicked", "3 actions", "3 clicks"}},
      {"a count of zero or less counts one",
       {Action::click(1, 1, InputAction::MouseButton::left, 0)},
       "Finder",
       {"Clicked in Finder", "1 action", "1 click"}},
      {"negative count and element click",
       {Action::click(1, 1, InputAction::MouseButton::right, -5), Action::clickElement("s", "e")},
       none,
       {"Clicked", "2 actions", "2 clicks"}},
      {"first occurrence decides the order",
       {Action::type("he\u0301llo"), Action::click(1, 1), Action::type("ab")},
       "Notes",
       {"Typed and clicked in Notes", "3 actions",
        "7 characters typed \u00B7 1 click (typed text not kept)"}},
      {"four kinds, an empty app name is still a name",
       {Action::scroll(1, 1, 0, 3), Action::drag({0, 0}, {5, 5}), Action::scroll(1, 1),
        Action::clickElement("s", "e"), Action::key({"cmd", "a"}), Action::drag({0, 0}, {1, 1})},
       "",
       {"Scrolled, dragged, clicked and pressed keys in ", "6 actions",
        "2 scrolls \u00B7 2 drags \u00B7 1 click \u00B7 keys \u2318A"}},
      {"one scroll and one drag",
       {Action::drag({0, 0}, {1, 1}), Action::scroll(1, 1)},
       none,
       {"Dragged and scrolled", "2 actions", "1 drag \u00B7 1 scroll"}},
      {"three chords in full",
       {Action::key({"cmd", "a"}), Action::key({"cmd", "c"}), Action::key({"enter"})},
       none,
       {"Pressed keys", "3 actions", "keys \u2318A, \u2318C, Enter"}},
      {"five chords show three and an ellipsis",
       {Action::key({"cmd", "a"}), Action::key({"cmd", "c"}), Action::key({"cmd", "v"}),
        Action::key({"tab"}), Action::key({"enter"})},
       none,
       {"Pressed keys", "5 actions", "keys \u2318A, \u2318C, \u2318V\u2026"}},
      {"empty typed text: zero characters, no privacy note",
       {Action::type("")},
       none,
       {"Typed", "1 action", "0 characters typed"}},
      {"one set character",
       {Action::setValue("s", "e", "x")},
       none,
       {"Typed", "1 action", "1 character typed (typed text not kept)"}},
      {"huge click counts saturate",
       {Action::click(1, 1, InputAction::MouseButton::left, kMax),
        Action::click(1, 1, InputAction::MouseButton::left, kMax),
        Action::click(1, 1, InputAction::MouseButton::left, kMax)},
       none,
       {"Clicked", "3 actions", "18446744073709551615 clicks"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ActivityWording::actions(c.list, c.app), c.expected) << c.name;
  }
}

TEST(ActivityWordingTest, TypedTextNeverAppearsInAnyField) {
  const std::string secret = "hunter2-\u00E9t\u00E9";
  const std::vector<InputAction> list = {Action::type(secret), Action::setValue("s", "e", secret),
                                         Action::key({"cmd", "v"})};
  for (const std::optional<std::string>& app :
       {std::optional<std::string>(), std::optional<std::string>("Mail")}) {
    const auto wording = ActivityWording::actions(list, app);
    for (const std::string& field : {wording.summary, wording.note, wording.detail}) {
      EXPECT_EQ(field.find("hunter2"), std::string::npos) << field;
    }
    EXPECT_EQ(wording.detail, "22 characters typed \u00B7 keys \u2318V (typed text not kept)");
  }
}

TEST(ActivityWordingTest, KeyNamesUseSymbolsForModifiersAndCapitaliseTheKey) {
  struct Case {
    Keys keys;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {{}, ""},
      {{"a"}, "A"},
      {{"enter"}, "Enter"},
      {{"cmd", "a"}, "\u2318A"},
      {{"Cmd", "x"}, "\u2318X"},
      {{"hyper", "x"}, "hyperX"},
      {{"HyPer", "x"}, "HyPerX"},
      {{"cmd", "shift", "k"}, "\u2318\u21E7K"},
      {{"ctrl", "option", "delete"}, "\u2303\u2325Delete"},
      {{"COMMAND", "Alt", "CONTROL", "FN", "pageDown"}, "\u2318\u2325\u2303fnPageDown"},
      {{"shift", "shift"}, "\u21E7Shift"},  // the last name is always the key
      {{"cmd", ""}, "\u2318"},
      {{"\u00DF"}, "SS"},                  // full upper-case mapping
      {{"e\u0301sc"}, "E\u0301sc"},        // the first character is a cluster
      {{"\xFF", "\xC3"}, "\uFFFD\uFFFD"},  // ill-formed bytes never pass through
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ActivityWording::keyName(c.keys), c.expected) << ::testing::PrintToString(c.keys);
  }
}

TEST(ActivityWordingTest, SentencesJoinAllButTheLastWithCommas) {
  EXPECT_EQ(ActivityWording::sentence(Keys{}), "");
  EXPECT_EQ(ActivityWording::sentence(Keys{"a"}), "a");
  EXPECT_EQ(ActivityWording::sentence(Keys{"a", "b"}), "a and b");
  EXPECT_EQ(ActivityWording::sentence(Keys{"a", "b", "c"}), "a, b and c");
}

TEST(ActivityWordingTest, DurationsRoundToSecondsAndSplitMinutes) {
  struct Case {
    std::int64_t ms;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {0, "0 ms"},
      {-5, "-5 ms"},
      {kMin, "-9223372036854775808 ms"},
      {999, "999 ms"},
      {1000, "1 s"},
      {1499, "1 s"},
      {1500, "2 s"},
      {59499, "59 s"},
      {59500, "1 min"},
      {61000, "1 min 1 s"},
      {90000, "1 min 30 s"},
      {120000, "2 min"},
      {3599999, "60 min"},
      {kMax, "153722867280912 min 56 s"},
  };
  for (const Case& c : cases) EXPECT_EQ(ActivityWording::duration(c.ms), c.expected) << c.ms;
}

TEST(ActivityWordingTest, TerminalNotesGiveTheExitOrTheTimeOutThenTheDuration) {
  EXPECT_EQ(ActivityWording::terminalNote(0, 250, false), "Exit code 0 \u00B7 250 ms");
  EXPECT_EQ(ActivityWording::terminalNote(-1, 1500, false), "Exit code -1 \u00B7 2 s");
  EXPECT_EQ(ActivityWording::terminalNote(kMin, kMax, false),
            "Exit code -9223372036854775808 \u00B7 153722867280912 min 56 s");
  EXPECT_EQ(ActivityWording::terminalNote(137, 30000, true), "Timed out \u00B7 30 s");
}

}  // namespace
}  // namespace kelvo
