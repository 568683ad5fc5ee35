#include "desktop/own_ui_guard.hpp"

#include <gtest/gtest.h>

#include "platform/sim/sim_press_targets.hpp"
#include "platform/sim/sim_workspace.hpp"
#include "protocol/agent_error.hpp"

namespace kelvo {
namespace {

using base::Point;
using base::Rect;
using platform::PressTarget;
using platform::WindowEntry;

constexpr std::int32_t kOwnPid = 4242;

WindowEntry window(std::uint64_t id, std::int32_t pid, Rect frame, int layer = 0,
                   bool onScreen = true) {
  WindowEntry entry;
  entry.id = id;
  entry.pid = pid;
  entry.frame = frame;
  entry.layer = layer;
  entry.onScreen = onScreen;
  return entry;
}

bool refused(const OwnUiGuard& guard, Point point) {
  try {
    guard.assertClickAllowed(point);
    return false;
  } catch (const AgentErrorException& e) {
    EXPECT_EQ(e.error(), AgentError::kelvoUiProtected);
    return true;
  }
}

class OwnUiGuardTest : public ::testing::Test {
 protected:
  void SetUp() override { workspace_.setOwnPid(kOwnPid); }

  platform::SimWorkspace workspace_;
  platform::SimPressTargets targets_{workspace_};
  KelvoWindows locator_{targets_, workspace_};
  OwnUiGuard guard_{locator_};
};

TEST_F(OwnUiGuardTest, ClicksIntoOwnInteractiveWindowsAreRefused) {
  const Rect main{.x = 200, .y = 100, .width = 800, .height = 600};
  const Rect panel{.x = 1200, .y = 300, .width = 400, .height = 200};
  workspace_.setWindows(std::vector{
      window(1, kOwnPid, {0, 0, 1920, 1080}, 1000),  // working indicator, click-through
      window(2, kOwnPid, panel),                     // layer registered below
      window(3, kOwnPid, {0, 0, 1920, 1080}, 1000),  // the agent cursor, click-through
      window(4, kOwnPid, main),
      window(5, kOwnPid, {0, 900, 100, 100}, 0, /*onScreen=*/false),  // minimised
  });
  workspace_.setOwnWindowLayer(2, 8);

  EXPECT_TRUE(refused(guard_, {500, 500}));    // main window, under both overlays
  EXPECT_TRUE(refused(guard_, {1300, 350}));   // confirmation panel
  EXPECT_TRUE(refused(guard_, {200, 100}));    // top-left corner is inside
  EXPECT_FALSE(refused(guard_, {1000, 500}));  // right edge is outside
  EXPECT_FALSE(refused(guard_, {500, 700}));   // bottom edge is outside
  EXPECT_FALSE(refused(guard_, {1800, 50}));   // only the overlays there
  EXPECT_FALSE(refused(guard_, {50, 950}));    // the minimised window protects nothing

  // The panel was answered and ordered out: the same spot is allowed.
  workspace_.setWindows(std::vector{window(4, kOwnPid, main)});
  EXPECT_FALSE(refused(guard_, {1300, 350}));
}

// The window the display hands the press to decides, not the frames lying over the point: a
// window that lets clicks through where it lies does not cover an own window, one that takes them
// does, and an own window inside another's (or another's inside an own one) is protected.
TEST_F(OwnUiGuardTest, TheWindowThatTakesThePressDecides) {
  const Rect main{.x = 200, .y = 100, .width = 800, .height = 600};
  const Rect clock{.x = 300, .y = 200, .width = 200, .height = 200};
  workspace_.setWindows(std::vector{window(7, 77, clock), window(4, kOwnPid, main)});
  const Point onClock{400, 300};
  EXPECT_FALSE(refused(guard_, onClock)) << "a window that takes the click covers the main one";

  struct Case {
    const char* what;
    std::optional<PressTarget> target;
    bool refusedThere;
  };
  const Case cases[] = {
      {"the clock lets the press through to the main window", PressTarget{4, kOwnPid, 4, kOwnPid},
       true},
      {"the clock takes it", PressTarget{7, 77, 7, 77}, false},
      {"this program's icon inside a panel", PressTarget{9, kOwnPid, 8, 78}, true},
      {"another's window inside this program's", PressTarget{9, 78, 4, kOwnPid}, true},
      {"a window of an unknown owner", PressTarget{9, 0, 9, 0}, false},
      {"the bare desktop", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    targets_.clearAreas();
    targets_.pressesIn(clock, c.target);
    EXPECT_EQ(refused(guard_, onClock), c.refusedThere);
    EXPECT_TRUE(refused(guard_, {210, 110})) << "the main window beside the clock";
  }
}

// The program knows its windows by the ids it registered: another client that rewrites
// _NET_WM_PID on one of them (to its own process, or to none) does not take it out of the guard.
TEST_F(OwnUiGuardTest, RegisteredWindowsAreOwnWhateverOwnerTheyName) {
  const Rect main{.x = 200, .y = 100, .width = 800, .height = 600};
  workspace_.setWindows(std::vector{window(4, 78, main)});
  EXPECT_FALSE(refused(guard_, {500, 500})) << "not registered, another's";
  workspace_.setOwnWindow(4, true);
  EXPECT_TRUE(refused(guard_, {500, 500})) << "the window list names the registered window ours";
  for (const auto& forged : {PressTarget{4, 78, 4, 78}, PressTarget{4, 0, 4, 0},
                             PressTarget{31, 78, 4, 78}, PressTarget{4, 78, 30, 78}}) {
    targets_.clearAreas();
    targets_.pressesIn(main, forged);
    EXPECT_TRUE(refused(guard_, {500, 500})) << forged.window << " in " << forged.topLevel;
  }
  workspace_.setOwnWindow(4, false);
  EXPECT_FALSE(refused(guard_, {500, 500})) << "forgotten once it went";
}

TEST_F(OwnUiGuardTest, UnreadableWindowListProtectsNothing) {
  workspace_.setWindows(std::nullopt);
  EXPECT_FALSE(locator_.ownWindowTakesPress({500, 500}));
  EXPECT_FALSE(refused(guard_, {500, 500}));
}

TEST_F(OwnUiGuardTest, OnlyThisApplicationsTreeIsUnreadable) {
  EXPECT_NO_THROW(guard_.assertAppReadable(std::nullopt));
  EXPECT_NO_THROW(guard_.assertAppReadable("org.editor"));
  EXPECT_NO_THROW(guard_.assertAppReadable("DEV.KELVO.AGENT"));
  EXPECT_THROW(guard_.assertAppReadable("dev.kelvo.agent"), AgentErrorException);

  OwnUiGuard withoutIdentifier(locator_, std::nullopt);
  EXPECT_NO_THROW(withoutIdentifier.assertAppReadable("dev.kelvo.agent"));
}

}  // namespace
}  // namespace kelvo
