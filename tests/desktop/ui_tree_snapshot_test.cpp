#include "desktop/ui_tree_snapshot.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/virtual_clock.hpp"

namespace kelvo {
namespace {

using namespace std::chrono_literals;

// A frame as x, y, width and height.
struct Box {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
};

UiElementInfo element(std::string id, std::string role, Box box) {
  UiElementInfo info;
  info.id = std::move(id);
  info.role = std::move(role);
  info.frame = {.h = box.h, .w = box.w, .x = box.x, .y = box.y};
  return info;
}

TEST(UiTreeSnapshotTest, CompactLines) {
  UiElementInfo button = element("e3", "AXButton", {100.4, 200.9, 80, 24});
  UiElementInfo titled = button;
  titled.title = "OK";
  UiElementInfo emptyTitle = button;
  emptyTitle.title = "";
  emptyTitle.value = "";
  UiElementInfo field = element("e7", "AXTextField", {12.9, -0.5, 300, 22});
  field.value = "a \"quoted\"\nsecond line";
  field.enabled = false;
  field.subrole = "AXSecureTextField";
  field.description = "d";
  field.identifier = "i";
  field.actions = {"AXPress"};
  UiElementInfo both = element("e0", "AXMenuItem", {-10.7, -0.7, 1, 1});
  both.title = "Open";
  both.enabled = false;
  both.focused = true;

  struct Case {
    const UiElementInfo* info;
    const char* line;
  };
  const Case cases[] = {
      {&button, "[e3] button (100,200 80x24)"},
      {&titled, "[e3] button \"OK\" (100,200 80x24)"},
      {&emptyTitle, "[e3] button (100,200 80x24)"},
      // Values are not escaped; subrole, description, identifier and actions never show.
      {&field, "[e7] textfield value=\"a \"quoted\"\nsecond line\" (12,0 300x22) disabled"},
      {&both, "[e0] menuitem \"Open\" (-10,0 1x1) disabled focused"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compactLine(*c.info), c.line);
  }
}

TEST(UiTreeSnapshotTest, CompactRoleRemovesEveryAXAndLowerCases) {
  struct Case {
    const char* role;
    const char* compact;
  };
  const Case cases[] = {
      {"Button", "button"},
      {"AXMenuBarItem", "menubaritem"},
      {"CustomAXThing", "customthing"},
      {"AXAXRow", "row"},
      {"AAXX", "ax"},  // one pass, left to right
      {"AX", ""},
      {"ÉCRAN", "écran"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compactLine(element("e1", c.role, {})),
              std::string("[e1] ") + c.compact + " (0,0 0x0)")
        << c.role;
  }
}

TEST(UiTreeSnapshotTest, CompactFrameNumbersOutsideTheIntegerRangeAreClamped) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(compactLine(element("e1", "AXRow", {std::nan(""), inf, -inf, 1e300})),
            "[e1] row (0,9223372036854775807 -9223372036854775808x9223372036854775807)");
  EXPECT_EQ(compactLine(element("e1", "AXRow", {-9223372036854775808.0, 9.2e18, 0, 0})),
            "[e1] row (-9223372036854775808,9200000000000000000 0x0)");
}

TEST(UiTreeSnapshotTest, CompactTextJoinsLinesWithoutATrailingLineFeed) {
  EXPECT_EQ(compactText({}), "");
  EXPECT_EQ(compactText({element("e0", "AXButton", {1, 2, 3, 4}), element("e1", "AXRow", {})}),
            "[e0] button (1,2 3x4)\n[e1] row (0,0 0x0)");
}

TEST(UiTreeSnapshotTest, ExpiresStrictlyAfterThirtySecondsOnTheInjectedClock) {
  platform::VirtualTime time;
  UiTreeSnapshot snapshot;
  snapshot.createdAt = time.wall().now();
  time.advance(30s);
  EXPECT_FALSE(snapshot.isExpired(time.wall()));
  time.advance(1ms);
  EXPECT_TRUE(snapshot.isExpired(time.wall()));

  // A clock that went back, and differences too large for the clock's type.
  const auto created = snapshot.createdAt;
  EXPECT_FALSE(snapshot.isExpired(created - 1h));
  snapshot.createdAt = std::chrono::system_clock::time_point::min();
  EXPECT_TRUE(snapshot.isExpired(std::chrono::system_clock::time_point::max()));
  snapshot.createdAt = std::chrono::system_clock::time_point::max();
  EXPECT_FALSE(snapshot.isExpired(std::chrono::system_clock::time_point::min()));
}

TEST(UiTreeSnapshotTest, SnapshotIdsAreAUuidPrefix) {
  EXPECT_EQ(UiTreeSnapshot::makeSnapshotId([] { return 0x0123456789ABCDEFull; }),
            "snp_56789ABC-DEF");
  EXPECT_EQ(UiTreeSnapshot::makeSnapshotId([] { return 0ull; }), "snp_00000000-000");

  std::mt19937_64 seeded(42);
  std::set<std::string> ids;
  for (int i = 0; i < 200; ++i) {
    const std::string id = i % 2 == 0 ? UiTreeSnapshot::makeSnapshotId([&] { return seeded(); })
                                      : UiTreeSnapshot::makeSnapshotId();
    ASSERT_EQ(id.size(), 16u) << id;
    EXPECT_EQ(id.substr(0, 4), "snp_");
    EXPECT_EQ(id[12], '-') << id;
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF", 4), 12u) << id;
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF", 13), std::string::npos) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 200u);
  EXPECT_EQ(elementIdAt(0), "e0");
  EXPECT_EQ(elementIdAt(1234), "e1234");
}

}  // namespace
}  // namespace kelvo
