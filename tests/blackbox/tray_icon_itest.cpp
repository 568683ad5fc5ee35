// On a desktop with a tray the program's icon goes into it at the first start, and standard error
// has only the program's own lines: nothing from Qt about the icon. The icon reads on a dark
// panel, a light one and a grey one alike.
#include <QImage>
#include <algorithm>
#include <csignal>
#include <sstream>
#include <string>

#include "blackbox_support.hpp"
#include "ui/docs_pictures.hpp"
#include "x_tray_support.hpp"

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
