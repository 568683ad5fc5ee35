#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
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

QColor accent();  // sRGB 37, 99, 235: outlines, rings and fills, never text on the windows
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

// Text and what lies behind it. Every text colour the windows draw and the ground it is drawn on
// come from here, as one of the pairs of kTextPairs, each at least kMinimumTextContrast.

// What text is drawn on.
enum class Ground {
  window,          // a window's background
  card,            // list cards and text fields
  wash,            // code blocks and the selected filter chip: `wash` over the window
  control,         // combo boxes and other standard controls
  selection,       // selected text and highlighted menu items
  tooltip,         // tool tips
  primaryFill,     // a primary button
  cursorLabel,     // the agent cursor's name label, over anything on the screen
  indicatorBadge,  // the working indicator's badge: translucent over anything on the screen
};

// The colours of text.
enum class Ink {
  label,               // primary text; also the buttons' and fields' text
  secondaryLabel,      // hints, times, subtitles, who asks; also disabled controls' text
  link,                // links and accent-coloured values ("Yes", "Allowed", a verified domain)
  onSelection,         // selected text
  tooltip,             // tool tips
  onPrimary,           // a primary button's title
  onPrimarySecondary,  // a note inside a primary button (the pause shortcut)
  onCursorLabel,       // the agent cursor's name and activity
  onIndicatorBadge,    // the working indicator's badge
};

struct TextPair {
  Ink ink;
  Ground ground;
};

// WCAG asks 4.5:1 for text; the rest is a margin for anti-aliased glyphs, which show lighter.
inline constexpr double kMinimumTextContrast = 4.7;

// Every text colour and ground the windows draw together, in both schemes.
inline constexpr auto kTextPairs = std::to_array<TextPair>({
    {Ink::label, Ground::window},
    {Ink::secondaryLabel, Ground::window},
    {Ink::link, Ground::window},
    {Ink::label, Ground::card},
    {Ink::secondaryLabel, Ground::card},
    {Ink::link, Ground::card},
    {Ink::label, Ground::wash},
    {Ink::label, Ground::control},
    {Ink::secondaryLabel, Ground::control},
    {Ink::onSelection, Ground::selection},
    {Ink::tooltip, Ground::tooltip},
    {Ink::onPrimary, Ground::primaryFill},
    {Ink::onPrimarySecondary, Ground::primaryFill},
    {Ink::onCursorLabel, Ground::cursorLabel},
    {Ink::onIndicatorBadge, Ground::indicatorBadge},
});

// The pair of `ink` on `ground`. It compiles only for a pair of kTextPairs, so no window draws a
// pair that is not checked.
consteval TextPair on(Ink ink, Ground ground) {
  for (const TextPair& pair : kTextPairs) {
    if (pair.ink == ink && pair.ground == ground) return pair;
  }
  throw "this text colour and ground are not a pair of kTextPairs";
}

// The text colour of a pair, and a ground. Grounds are opaque except indicatorBadge.
QColor textColor(TextPair pair, ColorScheme scheme = currentScheme());
QColor groundColor(Ground ground, ColorScheme scheme = currentScheme());

// The WCAG 2 contrast ratio (1 to 21) of `text` drawn on `ground`, by relative luminance in
// sRGB. A translucent text is blended over the ground; a translucent ground is taken over black
// and over white, whichever gives less.
double contrastRatio(const QColor& text, const QColor& ground);

// The application's palette in a scheme, from the grounds and inks above: so the standard
// widgets (check boxes, combo boxes, menus, disabled controls) draw pairs of kTextPairs too.
QPalette palette(ColorScheme scheme);
// Installs palette() for the scheme the desktop's palette has now. Once, before any window.
void installPalette();

// The three button styles: 13-point medium labels padded 16 by 8 on a radius-8 shape; primary
// filled with buttonFill, secondary outlined with `line`; 0.75 opacity while pressed, 0.4 while
// disabled. The link style is text in the link colour for its ground, dimmed to 0.6 while
// pressed and to 0.4 while disabled.
void stylePrimary(QPushButton& button, bool fullWidth = false);
void styleSecondary(QPushButton& button, bool fullWidth = false);
void styleLink(QPushButton& button, bool small = false,
               TextPair pair = on(Ink::link, Ground::window));

}  // namespace KelvoStyle

}  // namespace kelvo
