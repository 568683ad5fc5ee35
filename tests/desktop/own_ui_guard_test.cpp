#include "desktop/own_ui_guard.hpp"

#include <gtest/gtest.h>

#include "platform/sim/sim_workspace.hpp"
#include "protocol/agent_error.hpp"

namespace kelvo {
namespace {

using base::Point;
using base::Rect;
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
  KelvoWindows locator_{workspace_};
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

// Where another window lies over one of this application's, a click reaches that window: only
// what of the own windows can be reached is protected.
TEST_F(OwnUiGuardTest, AWindowOverAnOwnOneTakesTheClicksItCovers) {
  const Rect main{.x = 200, .y = 100, .width = 800, .height = 600};
  const Rect dialog{.x = 400, .y = 300, .width = 300, .height = 200};
  const Rect panel{.x = 500, .y = 350, .width = 100, .height = 50};
  workspace_.setWindows(std::vector{
      window(1, kOwnPid, {0, 0, 1920, 1080}, 1000),  // the agent cursor over everything
      window(2, kOwnPid, panel, 8),                  // a question panel over the dialog
      window(3, 77, dialog),                         // another application's dialog
      window(4, 0, {150, 50, 100, 100}),             // a pop-up of an unknown owner
      window(5, kOwnPid, main), window(6, 78, {0, 0, 1920, 1080}),  // a window behind the main one
  });

  EXPECT_FALSE(refused(guard_, {450, 350}));   // on the dialog
  EXPECT_TRUE(refused(guard_, {550, 375}));    // on the panel over the dialog
  EXPECT_FALSE(refused(guard_, {210, 110}));   // on the pop-up
  EXPECT_TRUE(refused(guard_, {300, 600}));    // the main window where nothing covers it
  EXPECT_TRUE(refused(guard_, {700, 500}));    // the dialog's far edges are outside it
  EXPECT_FALSE(refused(guard_, {1500, 900}));  // the window behind, outside the main one
}

TEST_F(OwnUiGuardTest, UnreadableWindowListProtectsNothing) {
  workspace_.setWindows(std::nullopt);
  EXPECT_TRUE(locator_.windowFrames().empty());
  EXPECT_FALSE(refused(guard_, {500, 500}));
}

TEST_F(OwnUiGuardTest, InteractiveFramesListWhatTakesClicksDownToTheLastOwnWindow) {
  const std::vector<WindowEntry> list = {
      window(1, kOwnPid, {1, 1, 1, 1}, 8),
      window(2, kOwnPid, {2, 2, 2, 2}, 9),
      window(3, 0, {3, 3, 3, 3}),
      window(4, 99, {4, 4, 4, 4}),
      window(5, kOwnPid, {5, 5, 5, 5}, -20),
      window(6, kOwnPid, {6, 6, 6, 6}),
      window(7, 99, {7, 7, 7, 7}),
  };
  EXPECT_EQ(KelvoWindows::interactiveFrames(list, kOwnPid),
            (std::vector<StackedWindow>{{{1, 1, 1, 1}, true},
                                        {{3, 3, 3, 3}, false},
                                        {{4, 4, 4, 4}, false},
                                        {{5, 5, 5, 5}, true},
                                        {{6, 6, 6, 6}, true}}));
  // An unknown own process owns nothing, not even windows of unknown owners.
  EXPECT_TRUE(KelvoWindows::interactiveFrames(list, 0).empty());
  // Without an own window nothing needs protecting.
  EXPECT_TRUE(KelvoWindows::interactiveFrames({window(4, 99, {4, 4, 4, 4})}, kOwnPid).empty());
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
