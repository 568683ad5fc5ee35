// The agent pointer's window over the real desktop, driven as the router drives it: mapped while
// an agent clicks, a click on it reaching the window below, gone once the pointer has faded, and
// never made while the owner's setting is off.
// Qt before X11: Xlib's macros clash with Qt's names.
#include <QApplication>
#include <QMouseEvent>
#include <QWindow>
#include <chrono>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/agent_state.hpp"
#include "platform/linux/qt/qt_main_executor.hpp"
#include "platform/linux/x11/ewmh_workspace.hpp"
#include "platform/settings_store.hpp"
#include "platform/sim/sim_login_session.hpp"
#include "platform/sim/sim_screens.hpp"
#include "platform/system_clocks.hpp"
#include "platform/virtual_clock.hpp"
#include "support/temp_dir.hpp"
#include "ui/agent_cursor_view.hpp"
#include "ui/desktop_ui_test.hpp"

// X11 after Qt: Xlib's macros clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace kelvo {
namespace {

using namespace std::chrono_literals;

class AgentCursorOverlayTest : public testing::DesktopUiTest {
 protected:
  AgentCursorOverlayTest() { screens.setScreens({{.width = 1024, .height = 768, .displayId = 1}}); }

  // Whether a window of this process at the overlay level is on screen now.
  bool overlayMapped() {
    const auto windows = workspace.windows(true);
    if (!windows) return false;
    for (const auto& window : *windows) {
      if (window.layer >= 1000 && window.pid == ::getpid()) return true;
    }
    return false;
  }

  // Runs approach() to its end on the main thread.
  bool approach(AgentCursorPresenting::Point point) {
    auto done = std::make_shared<bool>(false);
    auto work = overlay.approach(point);
    boost::asio::co_spawn(loop.executor(), std::move(work),
                          [done](std::exception_ptr) { *done = true; });
    return testing::waitForQt([&] { return *done; });
  }

  testing::TempDir dir{"kelvo-overlay"};
  platform::SettingsStore settings{dir.path() / "defaults.json"};
  platform::QtMainLoop loop;
  platform::SystemClocks clocks;
  platform::VirtualTime stateTime;  // the state's own clocks are not used here
  platform::SimLoginSession session;
  AgentState state{{settings, session, stateTime.wall(), stateTime.continuous(), loop.executor()}};
  platform::SimScreens screens;
  platform::EwmhWorkspace workspace;
  AgentCursorOverlay overlay{
      {state, screens, clocks.monotonic(), loop.executor(), AgentCursorView::factory(workspace)}};
};

TEST_F(AgentCursorOverlayTest, MappedWhileClickingAndGoneAfterTheFade) {
  ASSERT_TRUE(approach({200, 200}));
  overlay.clicked({200, 200}, 1);
  const auto lastAct = std::chrono::steady_clock::now();
  ASSERT_TRUE(testing::waitForQt([&] { return overlayMapped(); })) << "no overlay window mapped";
  ASSERT_TRUE(testing::waitForQt([&] { return !overlayMapped(); }))
      << "the overlay stayed after the fade";
  // Shown 3 s after the last act, then faded for 0.3 s and removed 0.35 s after the fade began.
  EXPECT_GE(std::chrono::steady_clock::now() - lastAct, 3350ms);
  EXPECT_FALSE(overlay.panelShown());
}

// A window of this test that counts the presses it gets.
class PressCounter final : public QWidget {
 public:
  int presses = 0;

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    ++presses;
    event->accept();
  }
};

TEST_F(AgentCursorOverlayTest, AClickAtThePointerReachesTheWindowBelow) {
  PressCounter below;
  below.setGeometry(100, 100, 300, 300);
  below.show();
  ASSERT_TRUE(testing::waitForQt([&] { return below.windowHandle()->isExposed(); }));
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  // Where the window manager put it, as the server says.
  int left = 0, top = 0;
  Window child = 0;
  XTranslateCoordinates(display, static_cast<Window>(below.winId()), DefaultRootWindow(display), 0,
                        0, &left, &top, &child);
  const AgentCursorPresenting::Point point{static_cast<double>(left + 150),
                                           static_cast<double>(top + 150)};
  ASSERT_TRUE(approach(point));
  overlay.clicked(point, 1);
  ASSERT_TRUE(testing::waitForQt([&] { return overlayMapped(); })) << "no overlay window mapped";

  // Inside the drawn arrow, just below and right of its tip.
  XTestFakeMotionEvent(display, -1, left + 156, top + 160, 0);
  XTestFakeButtonEvent(display, 1, True, 0);
  XTestFakeButtonEvent(display, 1, False, 0);
  XSync(display, False);
  const bool shownMeanwhile = overlayMapped();
  XCloseDisplay(display);
  EXPECT_TRUE(testing::waitForQt([&] { return below.presses > 0; }))
      << "the click did not reach the window below the pointer";
  EXPECT_TRUE(shownMeanwhile) << "the pointer had gone before the click";
}

TEST_F(AgentCursorOverlayTest, SettingOffNeverMapsAWindow) {
  state.setShowAgentCursor(false);
  ASSERT_TRUE(approach({300, 300}));
  overlay.clicked({300, 300}, 2);
  overlay.typed(4);
  overlay.pressed({"cmd", "c"});
  // The gated operations were posted behind the approach: once they ran, nothing exists.
  ASSERT_TRUE(approach({310, 310}));
  EXPECT_FALSE(overlay.panelShown());
  EXPECT_FALSE(overlay.model().position());
  EXPECT_FALSE(overlayMapped());
}

}  // namespace
}  // namespace kelvo
