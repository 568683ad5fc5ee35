// The working frame on the real desktop: drawn above an application's window, it lets the input
// through to that window and stays out of screenshots.
// Qt before X11: Xlib's macros clash with Qt's names.
#include <QApplication>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "app/agent_state.hpp"
#include "platform/settings_store.hpp"
#include "platform/sim/sim_login_session.hpp"
#include "platform/sim/sim_screens.hpp"
#include "platform/virtual_clock.hpp"
#include "recording/recording_state.hpp"
#include "support/temp_dir.hpp"
#include "ui/desktop_screen_support.hpp"
#include "ui/docs_pictures.hpp"
#include "ui/working_indicator_view.hpp"

namespace kelvo {
namespace {

class WorkingIndicatorViewTest : public testing::OverlayTest {
 protected:
  testing::TempDir dir{"kelvo-indicator"};
  platform::SettingsStore settings{dir.path() / "defaults.json"};
  boost::asio::io_context io;
  platform::VirtualTime time;
  platform::SimLoginSession session;
  AgentState state{{settings, session, time.wall(), time.continuous(), io.get_executor()}};
  RecordingState recording;
  platform::SimScreens screens;
  WorkingIndicatorController controller{{state, recording, screens, {}}};
};

TEST_F(WorkingIndicatorViewTest, FrameLetsInputThroughAndStaysOutOfScreenshots) {
  ASSERT_TRUE(screen);
  const testing::PixelBox area = terminalArea();
  ASSERT_GT(area.count, 20000) << "the terminal never showed";

  // The frame laid over the terminal alone, so all it covers is known.
  const platform::ScreenInfo over{.x = static_cast<double>(area.left),
                                  .y = static_cast<double>(area.top),
                                  .width = static_cast<double>(area.right - area.left + 1),
                                  .height = static_cast<double>(area.bottom - area.top + 1)};
  WorkingIndicatorView view(over, controller, workspace);
  const auto overlayId = static_cast<std::uint64_t>(view.winId());
  EXPECT_EQ(view.badgeText().toStdString(), controller.badge());

  ASSERT_TRUE(testing::waitForQt([&] {
    return testing::othersIn(grab(), area, testing::kSolidColour) > 1000;
  })) << "the frame never appeared on screen";
  {
    const base::PixelImage shown = grab();
    testing::keepDocsPicture(
        testing::screenPicture(shown, std::max(0, area.left - 20), std::max(0, area.top - 20),
                               area.right - area.left + 41, area.bottom - area.top + 41),
        "working-frame.png");
  }
  const auto lifted = liftedWith(overlayId);
  EXPECT_EQ(testing::othersIn(grab(lifted), area, testing::kSolidColour), 0)
      << "the screenshot shows the working frame";

  const QPointF badge = view.badgeRect().center();
  const std::uint64_t child = testing::windowTakingInputAt(area.left + static_cast<int>(badge.x()),
                                                           area.top + static_cast<int>(badge.y()));
  EXPECT_NE(child, 0u);
  EXPECT_NE(child, overlayId) << "the badge takes the input meant for the window below";
}

}  // namespace
}  // namespace kelvo
