// The drawn agent pointer on the real desktop: above an application's window, the input under it
// goes to that window, and a picture of the screen shows the window, not the pointer.
// Qt before X11: Xlib's macros clash with Qt's names.
#include <QApplication>

#include "ui/agent_cursor_view.hpp"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <chrono>

#include "desktop/screen_capture.hpp"
#include "platform/linux/ewmh_workspace.hpp"
#include "platform/linux/x_screen_grabber.hpp"
#include "platform/virtual_clock.hpp"
#include "ui/desktop_ui_test.hpp"

extern char** environ;

namespace kelvo {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kTerminal = 0x3366cc;

// A terminal painted in one colour, foreground and background alike.
class SolidXterm {
 public:
  SolidXterm() {
    const char* argv[] = {"xterm",   "-bg",       "#3366cc",       "-fg",
                          "#3366cc", "-geometry", "60x20+300+200", nullptr};
    if (posix_spawnp(&pid_, "xterm", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      pid_ = 0;
    }
  }
  ~SolidXterm() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = 0;
};

struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  long count = 0;
  void add(int x, int y) {
    ++count;
    left = std::min(left, x);
    top = std::min(top, y);
    right = std::max(right, x);
    bottom = std::max(bottom, y);
  }
};

Box pixelsOf(const platform::PixelImage& image, std::uint32_t rgb) {
  Box box;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (image.rgbAt(x, y) == rgb) box.add(x, y);
    }
  }
  return box;
}

// Pixels inside `box` of another colour than `rgb`.
long othersIn(const platform::PixelImage& image, const Box& box, std::uint32_t rgb) {
  long others = 0;
  for (int y = box.top; y <= box.bottom; ++y) {
    for (int x = box.left; x <= box.right; ++x) others += image.rgbAt(x, y) != rgb ? 1 : 0;
  }
  return others;
}

class AgentCursorViewTest : public testing::DesktopUiTest {
 protected:
  platform::PixelImage grab(std::vector<std::uint64_t> lifted = {}) {
    auto grabbed = grabber.grab({.showCursor = false, .lifted = std::move(lifted)});
    return grabbed ? grabbed->image : platform::PixelImage{};
  }

  boost::asio::io_context io;
  platform::VirtualTime time;
  platform::EwmhWorkspace workspace;
  platform::XScreenGrabber grabber;
};

TEST_F(AgentCursorViewTest, PointerLetsInputThroughAndStaysOutOfScreenshots) {
  // Opened first, as the program does at start: from here on windows keep their pictures.
  const auto screen = grabber.mainScreen();
  ASSERT_TRUE(screen);
  SolidXterm terminal;
  Box area;
  ASSERT_TRUE(testing::waitForQt([&] {
    area = pixelsOf(grab(), kTerminal);
    return area.count > 20000;
  })) << "the terminal never showed";

  AgentCursorModel model(time.monotonic(), io.get_executor());
  model.setName("Claude");
  const AgentCursorModel::Point tip{static_cast<double>(area.left + 30),
                                    static_cast<double>(area.top + 30)};
  model.setPosition(tip);
  model.setVisible(true);
  AgentCursorView view(*screen, model, workspace);
  const auto overlayId = static_cast<std::uint64_t>(view.winId());

  // Drawn over the terminal: black arrow, white outline, accent label.
  ASSERT_TRUE(testing::waitForQt([&] { return othersIn(grab(), area, kTerminal) > 200; }))
      << "the pointer never appeared on screen";

  // Listed as this program's overlay, so screenshots lift it out.
  std::vector<std::uint64_t> lifted;
  ASSERT_TRUE(testing::waitForQt([&] {
    if (auto windows = workspace.windows(true)) lifted = ScreenCapture::liftedWindows(*windows);
    return std::find(lifted.begin(), lifted.end(), overlayId) != lifted.end();
  }));
  const platform::PixelImage picture = grab(lifted);
  EXPECT_EQ(othersIn(picture, area, kTerminal), 0) << "the screenshot shows the drawn pointer";
  // The pointer is still on screen: the screenshot did not hide it.
  EXPECT_GT(othersIn(grab(), area, kTerminal), 200);

  // The window under the pointer's tip, as input finds it, is the terminal's.
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XTestFakeMotionEvent(display, -1, static_cast<int>(tip.x) + 6, static_cast<int>(tip.y) + 10, 0);
  XSync(display, False);
  Window root = 0;
  Window child = 0;
  int rootX = 0, rootY = 0, x = 0, y = 0;
  unsigned int mask = 0;
  XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y, &mask);
  XCloseDisplay(display);
  EXPECT_NE(child, 0u);
  EXPECT_NE(child, overlayId) << "the overlay takes the input meant for the window below";
}

}  // namespace
}  // namespace kelvo
