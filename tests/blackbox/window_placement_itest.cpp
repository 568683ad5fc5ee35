// A desktop panel along the top of a netbook's screen, there before the program starts: the
// welcome window and the main window (no tray) show with their whole frames, title bars and close
// buttons included, inside the area the panel leaves.
#include "blackbox_support.hpp"
#include "platform/localization.hpp"
#include "support/desktop_panel.hpp"
#include "x_screen_support.hpp"
#include "x_windows_support.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;

TEST_F(BlackBoxTest, WindowsShowWithTheirFramesInsideTheAreaATopPanelLeaves) {
  constexpr int kWidth = 1024, kHeight = 600, kPanel = 27;
  ScreenOfSize screen(kWidth, kHeight);
  ASSERT_TRUE(screen.ok());
  DesktopPanel panel(kPanel);
  ASSERT_TRUE(panel.ok());
  ASSERT_TRUE(syncWithWindowManager());
  showWelcome = true;
  launch({}, /*real=*/true);

  // The window of a title, once the window manager has framed it.
  const auto framed = [&](const std::string& title) -> std::optional<ManagedWindow> {
    for (const auto& window : managedWindows()) {
      if (window.pid == process->pid() && window.title == title && window.frameTop > 0) {
        return window;
      }
    }
    return std::nullopt;
  };
  for (const auto& title : {L("window.welcome"), L("window.main")}) {
    SCOPED_TRACE(title);
    std::optional<ManagedWindow> window;
    ASSERT_TRUE(waitFor([&] { return (window = framed(title)).has_value(); }, 30s))
        << process->output();
    // From the first framed show on, checked each time the window manager is asked.
    for (int look = 0; look < 5; ++look) {
      ASSERT_TRUE(syncWithWindowManager());
      window = framed(title);
      ASSERT_TRUE(window);
      const int left = window->x - window->frameLeft, top = window->y - window->frameTop;
      const int right = window->x + window->width + window->frameRight;
      const int bottom = window->y + window->height + window->frameBottom;
      EXPECT_GE(left, 0);
      EXPECT_GE(top, kPanel) << "the title bar lies behind the panel";
      EXPECT_LE(right, kWidth);
      EXPECT_LE(bottom, kHeight) << "the frame is taller than the area";
    }
  }
}

}  // namespace
}  // namespace kelvo::testing
