// On a desktop with a tray the program's icon goes into it at the first start, and standard error
// has only the program's own lines: nothing from Qt about the icon. A tray that comes after the
// program (a panel started at login a little later) gets the icon too, and a click on it opens the
// tray panel under the icon, wherever the pointer goes next. The icon reads on a dark panel, a
// light one and a grey one alike.
#include <QImage>
#include <algorithm>
#include <csignal>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "blackbox_support.hpp"
#include "platform/linux/atspi/atspi_accessibility.hpp"
#include "platform/localization.hpp"
#include "support/accessible_control.hpp"
#include "ui/docs_pictures.hpp"
#include "x_pointer_support.hpp"
#include "x_tray_support.hpp"
#include "x_windows_support.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;

TEST_F(BlackBoxTest, WithATrayTheIconIsDockedAtTheFirstStartWithoutAWarning) {
  SystemTray tray;
  ASSERT_TRUE(tray.ok()) << "the tray selection is taken";
  launch();
  ASSERT_TRUE(tray.waitForIcon(30s)) << process->output();
  process->signal(SIGTERM);
  ASSERT_TRUE(process->wait(20s)) << process->output();
  // Every line its own: no warning of Qt's ("QSystemTrayIcon::setVisible: No Icon set").
  std::istringstream lines(process->output());
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(line.empty() || line.starts_with("KelvoAgent: ")) << line;
  }
}

TEST_F(BlackBoxTest, ATrayStartedAfterTheProgramGetsTheIconAndThePanelOpensUnderIt) {
  launch();
  ASSERT_TRUE(says(L("gateway.notLinked"))) << process->output();
  std::this_thread::sleep_for(2s);  // the panel with its tray starts this much later
  SystemTray tray;
  ASSERT_TRUE(tray.ok()) << "the tray selection is taken";
  ASSERT_TRUE(tray.waitForIcon(30s)) << "no icon came to the tray\n" << process->output();
  ASSERT_TRUE(tray.showIcon(0x353535, 10s)) << "the icon never drew itself";

  // The owner clicks the icon and moves on at once.
  constexpr int kIconLeft = SystemTray::kSlotAt + (SystemTray::kSlot - SystemTray::kIcon) / 2;
  constexpr int kIconBottom = kIconLeft + SystemTray::kIcon;
  constexpr int kIconCentre = kIconLeft + SystemTray::kIcon / 2;
  ASSERT_TRUE(clickAt(kIconCentre, kIconCentre));
  ASSERT_TRUE(movePointerTo(900, 500));
  std::optional<ScreenBox> panel;
  ASSERT_TRUE(waitFor([&] { return (panel = popupOf(process->pid())).has_value(); }, 20s))
      << "no panel opened\n"
      << process->output();
  // Placed once: looked at again after it has settled.
  std::this_thread::sleep_for(300ms);
  panel = popupOf(process->pid());
  ASSERT_TRUE(panel);
  EXPECT_LE(panel->x, kIconCentre);
  EXPECT_GE(panel->x + panel->width, kIconCentre);
  EXPECT_GE(panel->y, kIconBottom) << "the panel lies over the icon";
  EXPECT_LE(panel->y, kIconBottom + 20) << "the panel is not under the icon";
}

// The panel with the tray goes (it quits, or restarts): the main window is the way in meanwhile.
TEST_F(BlackBoxTest, WhenTheTrayGoesTheMainWindowServes) {
  auto tray = std::make_unique<SystemTray>();
  ASSERT_TRUE(tray->ok()) << "the tray selection is taken";
  launch();
  ASSERT_TRUE(tray->waitForIcon(30s)) << process->output();
  tray.reset();
  const auto mainShows = [&] {
    const auto windows = managedWindows();
    return std::any_of(windows.begin(), windows.end(), [&](const ManagedWindow& window) {
      return window.pid == process->pid() && window.title == L("window.main");
    });
  };
  EXPECT_TRUE(waitFor(mainShows, 20s)) << process->output();
  // It carries what the tray panel did: the live agents and Quit.
  platform::AtspiAccessibility accessibility;
  EXPECT_TRUE(waitFor(
      [&] { return controlCentre(accessibility, process->pid(), L("menu.quit")).has_value(); },
      20s))
      << "no Quit in the main window once the tray went";
}

// The icon as the tray shows it over a panel of each colour: enough of its pixels stand out from
// the panel at 3:1 or more (WCAG) to draw the mark's outline, not a few stray ones.
TEST_F(BlackBoxTest, TheTrayIconStandsOutFromDarkAndLightPanels) {
  struct Panel {
    std::uint32_t colour;
    const char* picture;  // its picture for the documentation, if any
  };
  const Panel panels[] = {
      {0x353535, "tray-icon-dark-panel.png"},   // a dark panel's default
      {0xf0f0f0, "tray-icon-light-panel.png"},  // a light one
      {0xbebebe, nullptr},                      // a plain grey tray's default
  };
  SystemTray tray;
  ASSERT_TRUE(tray.ok()) << "the tray selection is taken";
  launch();
  ASSERT_TRUE(tray.waitForIcon(30s)) << process->output();
  for (const auto& panel : panels) {
    SCOPED_TRACE(panel.colour);
    const auto picture = tray.showIcon(panel.colour, 10s);
    ASSERT_TRUE(picture) << "the icon never drew itself";
    const auto standing = std::count_if(
        picture->pixels.begin(), picture->pixels.end(),
        [&](std::uint32_t pixel) { return contrastRatio(pixel, panel.colour) >= 3.0; });
    // The mark's rim alone is some 60 pixels round at this size.
    EXPECT_GE(standing, 60) << "pixels at 3:1 or more against the panel";
    if (panel.picture == nullptr) continue;
    const QImage slot(reinterpret_cast<const uchar*>(picture->pixels.data()), picture->width,
                      picture->height, picture->width * 4, QImage::Format_RGB32);
    keepDocsPicture(slot.scaled(slot.size() * 4), panel.picture);
  }
}

}  // namespace
}  // namespace kelvo::testing
