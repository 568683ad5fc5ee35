#include "ui/kelvo_style.hpp"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

using KelvoStyle::ColorScheme;
using KelvoStyle::contrastRatio;

constexpr ColorScheme kSchemes[] = {ColorScheme::light, ColorScheme::dark};

const char* name(ColorScheme scheme) {
  return scheme == ColorScheme::dark ? "dark" : "light";
}

TEST(KelvoStyleContrast, RatiosFollowTheWcagFormula) {
  struct Case {
    QColor text;
    QColor ground;
    double ratio;
  };
  const Case cases[] = {
      {Qt::black, Qt::white, 21.0},
      {Qt::white, Qt::black, 21.0},  // either way round
      {Qt::white, Qt::white, 1.0},
      {QColor(0x777777), Qt::white, 4.48},         // the grey just short of 4.5:1
      {QColor(0x6F6F6F), QColor(0xEFEFEF), 4.37},  // a secondary text that was too light
      {QColor(37, 99, 235), QColor(0xEFEFEF), 4.49},
      // Translucent text is blended over its ground: black at half strength is #7F7F7F.
      {QColor(0, 0, 0, 128), Qt::white, 4.00},
      // A translucent ground counts over whichever of black and white reads worse.
      {Qt::black, QColor(255, 255, 255, 128), 5.32},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(contrastRatio(c.text, c.ground), c.ratio, 0.01)
        << c.text.name(QColor::HexArgb).toStdString() << " on "
        << c.ground.name(QColor::HexArgb).toStdString();
  }
}

// Every text colour of the windows comes from the style as one of its pairs, so checking the
// pairs checks what the windows draw.
TEST(KelvoStyleContrast, EveryTextPairOfTheWindowsReadsInBothSchemes) {
  for (const auto scheme : kSchemes) {
    for (const auto& pair : KelvoStyle::kTextPairs) {
      const QColor text = KelvoStyle::textColor(pair, scheme);
      const QColor ground = KelvoStyle::groundColor(pair.ground, scheme);
      EXPECT_GE(contrastRatio(text, ground), KelvoStyle::kMinimumTextContrast)
          << name(scheme) << " ink " << static_cast<int>(pair.ink) << " ("
          << text.name(QColor::HexArgb).toStdString() << ") on ground "
          << static_cast<int>(pair.ground) << " (" << ground.name(QColor::HexArgb).toStdString()
          << ")";
    }
  }
}

// The standard widgets (check boxes, combo boxes, menus, fields, disabled items) draw with the
// application's palette: each text role against the grounds it is drawn on, in every group.
TEST(KelvoStyleContrast, ThePalettesTextRolesReadOnTheirGrounds) {
  struct RolePair {
    QPalette::ColorRole text;
    QPalette::ColorRole ground;
  };
  const RolePair roles[] = {
      {QPalette::WindowText, QPalette::Window},
      {QPalette::Text, QPalette::Base},
      {QPalette::Text, QPalette::AlternateBase},
      {QPalette::Text, QPalette::Window},
      {QPalette::ButtonText, QPalette::Button},
      {QPalette::ButtonText, QPalette::Window},
      {QPalette::PlaceholderText, QPalette::Base},
      {QPalette::HighlightedText, QPalette::Highlight},
      {QPalette::ToolTipText, QPalette::ToolTipBase},
      {QPalette::Link, QPalette::Base},
      {QPalette::Link, QPalette::Window},
  };
  for (const auto scheme : kSchemes) {
    const QPalette palette = KelvoStyle::palette(scheme);
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
      for (const auto& role : roles) {
        EXPECT_GE(contrastRatio(palette.color(group, role.text), palette.color(group, role.ground)),
                  KelvoStyle::kMinimumTextContrast)
            << name(scheme) << " group " << group << " role " << role.text << " on " << role.ground;
      }
    }
  }
}

}  // namespace
}  // namespace kelvo
