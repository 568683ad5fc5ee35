#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <array>

class QPushButton;

namespace kelvo {

// The design tokens every window draws with: system fonts at fixed sizes, the one blue accent,
// the monochrome button colours, radii and the spacing scale. Sizes are screen points (pixels at
// scale 1). Main thread only.
namespace KelvoStyle {

enum class ColorScheme { light, dark };

QFont title();        // 17, medium
QFont body();         // 13, regular
QFont small();        // 11, regular
QFont smallMedium();  // 11, medium
QFont bodyMedium();   // 13, medium

QColor accent();  // sRGB 37, 99, 235
// The primary label colour of the scheme, and the two low-opacity washes of it.
QColor label(ColorScheme scheme);
QColor line(ColorScheme scheme);  // label at 0.1: outlines
QColor wash(ColorScheme scheme);  // label at 0.05: selected chips, code blocks

inline constexpr int radiusSmall = 8;
inline constexpr int radiusCard = 12;
inline constexpr std::array<int, 7> scale = {0, 4, 8, 12, 16, 24, 32};

// White in the dark scheme, near-black (white level 10) in any other; the text is the reverse.
QColor buttonFill(ColorScheme scheme);
QColor buttonText(ColorScheme scheme);

// The scheme of the application's palette now: dark when its window is darker than its text.
ColorScheme currentScheme();

// The three button styles: 13-point medium labels padded 16 by 8 on a radius-8 shape; primary
// filled with buttonFill, secondary outlined with `line`; 0.75 opacity while pressed, 0.4 while
// disabled. The link style is accent-coloured text, dimmed to 0.6 while pressed.
void stylePrimary(QPushButton& button, bool fullWidth = false);
void styleSecondary(QPushButton& button, bool fullWidth = false);
void styleLink(QPushButton& button, bool small = false);

}  // namespace KelvoStyle

}  // namespace kelvo
