// A desktop panel along the top of a netbook's screen, there before the program starts: the
// welcome window and then the main window (no tray) show with their whole frames, title bars and
// close buttons included, inside the area the panel leaves, the main window never under the
// welcome window. On a large screen the welcome, main and
// diagnostics windows open where the window manager places them, none stacked on another.
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "accessibility_reader_support.hpp"
#include "blackbox_support.hpp"
#include "platform/localization.hpp"
#include "real_desktop_support.hpp"
#include "support/busy_loops.hpp"
#include "support/desktop_panel.hpp"
#include "support/screen_of_size.hpp"
#include "x_pointer_support.hpp"
#include "x_screen_support.hpp"
#include "x_windows_support.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;

// The window of the process `pid` with `title`, once the window manager has framed it.
std::optional<ManagedWindow> framedWindow(pid_t pid, const std::string& title) {
  for (const auto& window : managedWindows()) {
    if (window.pid == pid && window.title == title && window.frameTop > 0) return window;
  }
  return std::nullopt;
}

// A netbook's screen with a desktop panel along its top, there before the program starts.
class NetbookTest : public BlackBoxTest {
 protected:
  static constexpr int kWidth = 1024, kHeight = 600, kPanel = 27;

  // The program's first start for a new owner (its welcome window due), on the real desktop.
  void startAsANewOwner() {
    ASSERT_TRUE(screen.ok());
    ASSERT_TRUE(panel.ok());
    ASSERT_TRUE(syncWithWindowManager());
    showWelcome = true;
    launch({}, /*real=*/true);
  }

  ScreenOfSize screen{kWidth, kHeight};
  DesktopPanel panel{kPanel};
};

TEST_F(NetbookTest, WindowsShowWithTheirFramesInsideTheAreaATopPanelLeaves) {
  ASSERT_NO_FATAL_FAILURE(startAsANewOwner());

  const auto framed = [&](const std::string& title) { return framedWindow(process->pid(), title); };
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
      const WindowFrame frame = frameOf(*window);
      EXPECT_GE(frame.left, 0);
      EXPECT_GE(frame.top, kPanel) << "the title bar lies behind the panel";
      EXPECT_LE(frame.right, kWidth);
      EXPECT_LE(frame.bottom, kHeight) << "the frame is taller than the area";
    }
    // The main window has no room beside the welcome window: it comes once that has closed.
    if (title == L("window.welcome")) {
      ASSERT_TRUE(closeWindow(window->id));
    }
  }
}

// A new owner's first start on a netbook's screen without a tray: the welcome window comes first,
// and the main window, which has no room beside it, never lies under it; closing the welcome
// window brings the main window, the way in on a desktop without a tray.
TEST_F(NetbookTest, OnANetbooksScreenTheWelcomeWindowNeverOpensOverTheMainWindow) {
  ASSERT_NO_FATAL_FAILURE(startAsANewOwner());
  const auto framed = [&](const std::string& title) { return framedWindow(process->pid(), title); };
  const std::string welcomeTitle = L("window.welcome"), mainTitle = L("window.main");
  std::optional<ManagedWindow> welcome;
  ASSERT_TRUE(waitFor([&] { return (welcome = framed(welcomeTitle)).has_value(); }, 30s))
      << process->output();

  const auto overlap = [](const WindowFrame& one, const WindowFrame& other) {
    return one.left < other.right && other.left < one.right && one.top < other.bottom &&
           other.top < one.bottom;
  };
  // Looked at for a while: the main window, had it come meanwhile, would be placed by now.
  for (int look = 0; look < 15; ++look) {
    ASSERT_TRUE(syncWithWindowManager());
    const auto welcomeNow = framed(welcomeTitle);
    const auto main = framed(mainTitle);
    ASSERT_TRUE(welcomeNow) << "the welcome window went by itself";
    if (main) {
      const WindowFrame w = frameOf(*welcomeNow), m = frameOf(*main);
      ASSERT_FALSE(overlap(w, m)) << "welcome " << w.left << "," << w.top << " to " << w.right
                                  << "," << w.bottom << " over main " << m.left << "," << m.top
                                  << " to " << m.right << "," << m.bottom;
    }
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(closeWindow(welcome->id));
  EXPECT_TRUE(waitFor([&] { return framed(mainTitle).has_value(); }, 20s)) << process->output();
}

// A returning owner on a desktop without a tray opens the diagnostics window from the main window's
// footer, twice, on a machine busy with other work: each time it opens clear of the main window
// (beside, above or below it where it fits there, else over as little of it as can be), inside
// the area,
// never at its top-left corner where the window manager puts windows; nor is the main window
// there. On a netbook's screen under a top panel, and on a large screen.
class DiagnosticsPlacementTest : public BlackBoxTest,
                                 public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(DiagnosticsPlacementTest, TheDiagnosticsWindowOpensClearOfTheMainWindow) {
  const auto [width, height] = GetParam();
  ScreenOfSize screen(width, height);
  ASSERT_TRUE(screen.ok()) << "the X server cannot show that screen";
  const int top = width < 1920 ? 27 : 0;
  std::optional<DesktopPanel> panel;
  if (top > 0) {
    ASSERT_TRUE(panel.emplace(top).ok());
  }
  ASSERT_TRUE(syncWithWindowManager());
  ASSERT_TRUE(switchOnAccessibility());
  launch({}, /*real=*/true);
  const BusyLoops busy(8);
  const auto framed = [&](const std::string& title) { return framedWindow(process->pid(), title); };
  const std::string mainTitle = L("window.main"), diagnosticsTitle = L("window.diagnostics");
  ASSERT_TRUE(waitFor([&] { return framed(mainTitle).has_value(); }, 30s)) << process->output();

  AccessibilityReader reader;
  std::optional<AccessibleElement> application;
  ASSERT_TRUE(
      waitFor([&] { return (application = reader.application(process->pid())).has_value(); }, 20s));
  for (int open = 0; open < 2; ++open) {
    SCOPED_TRACE(open);
    std::optional<ScreenRect> button;
    ASSERT_TRUE(waitFor(
        [&] {
          return (button = reader.extents(*application, mainTitle, L("main.diagnostics")))
              .has_value();
        },
        20s));
    ASSERT_TRUE(activateWindowTitled(mainTitle));
    ASSERT_TRUE(syncWithWindowManager());
    ASSERT_TRUE(clickAt(button->x + button->width / 2, button->y + button->height / 2));
    ASSERT_TRUE(waitFor([&] { return framed(diagnosticsTitle).has_value(); }, 20s))
        << process->output();
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(syncWithWindowManager());
    const auto main = framed(mainTitle), diagnostics = framed(diagnosticsTitle);
    ASSERT_TRUE(main && diagnostics);
    const WindowFrame m = frameOf(*main), d = frameOf(*diagnostics);
    const std::string both = "main " + std::to_string(m.left) + "," + std::to_string(m.top) +
                             " to " + std::to_string(m.right) + "," + std::to_string(m.bottom) +
                             ", diagnostics " + std::to_string(d.left) + "," +
                             std::to_string(d.top) + " to " + std::to_string(d.right) + "," +
                             std::to_string(d.bottom);
    EXPECT_TRUE(d.left >= 0 && d.top >= top && d.right <= width && d.bottom <= height) << both;
    for (const WindowFrame& frame : {m, d}) {
      EXPECT_FALSE(frame.left == 0 && frame.top == top)
          << "at the area's top-left corner: " << both;
    }
    // Where the diagnostics window fits beside the main window or above or below it, it does
    // not overlap it.
    const int dWidth = d.right - d.left, dHeight = d.bottom - d.top;
    const bool room = m.left >= dWidth || width - m.right >= dWidth || m.top - top >= dHeight ||
                      height - m.bottom >= dHeight;
    const bool overlap =
        d.left < m.right && m.left < d.right && d.top < m.bottom && m.top < d.bottom;
    EXPECT_FALSE(room && overlap) << both;
    ASSERT_TRUE(closeWindow(diagnostics->id));
    ASSERT_TRUE(waitFor([&] { return !framed(diagnosticsTitle).has_value(); }, 20s));
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, DiagnosticsPlacementTest,
                         ::testing::Values(std::pair(1024, 600), std::pair(1920, 1080)),
                         [](const auto& param) {
                           return std::to_string(param.param.first) + "x" +
                                  std::to_string(param.param.second);
                         });

// The welcome window and the main window (no tray) at start, then the diagnostics window the owner
// opens from the main window's footer: each where the window manager places it, none at the
// screen's top-left corner, none stacked on another (at its corner, or over all of it).
TEST_F(BlackBoxTest, OnALargeScreenTheWindowsOpenWhereTheWindowManagerPutsThemNoneStacked) {
  ScreenOfSize screen(1920, 1080);
  ASSERT_TRUE(screen.ok());
  ASSERT_TRUE(switchOnAccessibility());
  showWelcome = true;
  launch({}, /*real=*/true);
  const auto framed = [&](const std::string& title) { return framedWindow(process->pid(), title); };
  const std::string mainTitle = L("window.main");
  ASSERT_TRUE(waitFor([&] { return framed(mainTitle) && framed(L("window.welcome")); }, 30s))
      << process->output();

  AccessibilityReader reader;
  std::optional<AccessibleElement> application;
  ASSERT_TRUE(
      waitFor([&] { return (application = reader.application(process->pid())).has_value(); }, 20s));
  std::optional<ScreenRect> diagnostics;
  ASSERT_TRUE(waitFor(
      [&] {
        return (diagnostics = reader.extents(*application, mainTitle, L("main.diagnostics")))
            .has_value();
      },
      20s));
  ASSERT_TRUE(activateWindowTitled(mainTitle));
  ASSERT_TRUE(syncWithWindowManager());
  ASSERT_TRUE(
      clickAt(diagnostics->x + diagnostics->width / 2, diagnostics->y + diagnostics->height / 2));
  ASSERT_TRUE(waitFor([&] { return framed(L("window.diagnostics")).has_value(); }, 20s))
      << process->output();
  ASSERT_TRUE(syncWithWindowManager());

  std::vector<std::pair<std::string, WindowFrame>> frames;
  for (const auto& title : {mainTitle, L("window.welcome"), L("window.diagnostics")}) {
    const auto window = framed(title);
    ASSERT_TRUE(window) << title;
    frames.emplace_back(title, frameOf(*window));
  }
  const auto covers = [](const WindowFrame& over, const WindowFrame& under) {
    return over.left <= under.left && over.top <= under.top && over.right >= under.right &&
           over.bottom >= under.bottom;
  };
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const auto& [title, frame] = frames[i];
    EXPECT_FALSE(frame.left == 0 && frame.top == 0) << title << " at the top-left corner";
    for (std::size_t j = i + 1; j < frames.size(); ++j) {
      const auto& [otherTitle, other] = frames[j];
      const bool stacked = (frame.left == other.left && frame.top == other.top) ||
                           covers(frame, other) || covers(other, frame);
      EXPECT_FALSE(stacked) << title << " (" << frame.left << "," << frame.top << " to "
                            << frame.right << "," << frame.bottom << ") and " << otherTitle << " ("
                            << other.left << "," << other.top << " to " << other.right << ","
                            << other.bottom << ")";
    }
  }
}

}  // namespace
}  // namespace kelvo::testing
