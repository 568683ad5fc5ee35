// The drawn agent pointer on the real desktop: above an application's window, the input under it
// goes to that window, and a picture of the screen shows the window, not the pointer.
// Qt before X11: Xlib's macros clash with Qt's names.
#include <QApplication>
#include <algorithm>
#include <chrono>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "platform/virtual_clock.hpp"
#include "ui/agent_cursor_view.hpp"
#include "ui/desktop_screen_support.hpp"
#include "ui/docs_pictures.hpp"

namespace kelvo {
namespace {

using namespace std::chrono_literals;

class AgentCursorViewTest : public testing::OverlayTest {
 protected:
  boost::asio::io_context io;
  platform::VirtualTime time;
};

TEST_F(AgentCursorViewTest, PointerLetsInputThroughAndStaysOutOfScreenshots) {
  ASSERT_TRUE(screen);
  const testing::PixelBox area = terminalArea();
  ASSERT_GT(area.count, 20000) << "the terminal never showed";

  AgentCursorModel model(time.monotonic(), io.get_executor());
  model.setName("Claude");
  const AgentCursorModel::Point tip{static_cast<double>(area.left + 30),
                                    static_cast<double>(area.top + 30)};
  model.setPosition(tip);
  model.setVisible(true);
  AgentCursorView view(*screen, model, workspace);
  const auto overlayId = static_cast<std::uint64_t>(view.winId());

  // Drawn over the terminal: black arrow, white outline, accent label.
  ASSERT_TRUE(testing::waitForQt([&] {
    return testing::othersIn(grab(), area, testing::kSolidColour) > 200;
  })) << "the pointer never appeared on screen";

  // Listed as this program's overlay, so screenshots lift it out.
  const auto lifted = liftedWith(overlayId);
  const base::PixelImage picture = grab(lifted);
  EXPECT_EQ(testing::othersIn(picture, area, testing::kSolidColour), 0)
      << "the screenshot shows the drawn pointer";
  // The pointer is still on screen: the screenshot did not hide it.
  const base::PixelImage shown = grab();
  EXPECT_GT(testing::othersIn(shown, area, testing::kSolidColour), 200);
  testing::keepDocsPicture(testing::screenPicture(shown, std::max(0, area.left - 40),
                                                  std::max(0, area.top - 60), 360, 220),
                           "agent-cursor.png");

  // The window under the pointer's tip, as input finds it, is the terminal's.
  const std::uint64_t child =
      testing::windowTakingInputAt(static_cast<int>(tip.x) + 6, static_cast<int>(tip.y) + 10);
  EXPECT_NE(child, 0u);
  EXPECT_NE(child, overlayId) << "the overlay takes the input meant for the window below";
}

}  // namespace
}  // namespace kelvo
