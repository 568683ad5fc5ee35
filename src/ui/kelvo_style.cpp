#include "ui/kelvo_style.hpp"

#include <QApplication>
#include <QPalette>
#include <QPushButton>
#include <QSizePolicy>
#include <algorithm>
#include <cmath>

namespace kelvo::KelvoStyle {
namespace {

QFont systemFont(int points, QFont::Weight weight) {
  QFont font = QApplication::font();
  font.setPixelSize(points);
  font.setWeight(weight);
  return font;
}

QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(static_cast<float>(color.alphaF() * alpha));
  return color;
}

QString css(const QColor& color) {
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(color.red())
      .arg(color.green())
      .arg(color.blue())
      .arg(color.alphaF(), 0, 'f', 3);
}

double relativeLuminance(const QColor& color) {
  const auto linear = [](float channel) {
    const double c = channel;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  const QColor rgb = color.toRgb();
  return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

QColor blend(const QColor& top, const QColor& bottom) {
  const double a = top.alphaF();
  const auto mix = [a](float t, float b) { return static_cast<float>(a * t + (1 - a) * b); };
  return QColor::fromRgbF(mix(top.redF(), bottom.redF()), mix(top.greenF(), bottom.greenF()),
                          mix(top.blueF(), bottom.blueF()));
}

double opaqueContrast(const QColor& text, const QColor& ground) {
  const double a = relativeLuminance(blend(text, ground));
  const double b = relativeLuminance(ground);
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// One button's sheet: the shape, then the colours at rest, pressed and disabled.
QString buttonSheet(const QColor& fill, const QColor& text, const QColor& border) {
  const auto state = [&](const char* selector, double opacity) {
    return QStringLiteral("QPushButton%1 { background: %2; color: %3; border: 1px solid %4; }")
        .arg(QString::fromLatin1(selector), css(withAlpha(fill, opacity)),
             css(withAlpha(text, opacity)), css(withAlpha(border, opacity)));
  };
  return QStringLiteral("QPushButton { border-radius: %1px; padding: 8px 16px; }")
             .arg(radiusSmall) +
         state("", 1.0) + state(":pressed", 0.75) + state(":disabled", 0.4);
}

void shape(QPushButton& button, bool fullWidth) {
  button.setFont(bodyMedium());
  button.setFlat(false);
  button.setSizePolicy(fullWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

}  // namespace

QFont title() {
  return systemFont(17, QFont::Medium);
}
QFont body() {
  return systemFont(13, QFont::Normal);
}
QFont small() {
  return systemFont(11, QFont::Normal);
}
QFont smallMedium() {
  return systemFont(11, QFont::Medium);
}
QFont bodyMedium() {
  return systemFont(13, QFont::Medium);
}

QColor accent() {
  return QColor::fromRgb(37, 99, 235);
}

QColor groundColor(Ground ground, ColorScheme scheme) {
  const bool dark = scheme == ColorScheme::dark;
  switch (ground) {
    case Ground::window:
      return dark ? QColor(0x2A2A2A) : QColor(0xEFEFEF);
    case Ground::card:
      return dark ? QColor(0x1E1E1E) : QColor(Qt::white);
    case Ground::wash:
      // Drawn opaque, so what lies behind the text is this colour whatever the window holds.
      return QColor(blend(wash(scheme), groundColor(Ground::window, scheme)).rgb());
    case Ground::control:
      return dark ? QColor(0x353535) : QColor(0xEFEFEF);
    case Ground::selection:
      return QColor(0x1F55D6);
    case Ground::tooltip:
      return QColor(0xFFFFDC);
    case Ground::primaryFill:
      return buttonFill(scheme);
    case Ground::cursorLabel:
      return accent();
    case Ground::indicatorBadge:
      return QColor(246, 246, 246, 235);  // the light translucent material
  }
  return {};
}

namespace {

QColor inkColor(Ink ink, ColorScheme scheme) {
  const bool dark = scheme == ColorScheme::dark;
  switch (ink) {
    case Ink::label:
      return dark ? QColor(0xEBEBEB) : QColor(0x262626);
    case Ink::secondaryLabel:
      return dark ? QColor(0xA6A6A6) : QColor(0x5F5F5F);
    case Ink::link:
      // The accent itself measures 4.49:1 on the light window: a deeper blue of the same hue
      // for text, and a lighter one on dark grounds.
      return dark ? QColor(0x7AA7FF) : QColor(0x1F55D6);
    case Ink::onSelection:
    case Ink::onCursorLabel:
      return Qt::white;
    case Ink::tooltip:
      return QColor(0x1F1F1F);
    case Ink::onPrimary:
      return buttonText(scheme);
    case Ink::onPrimarySecondary:
      return withAlpha(buttonText(scheme), 0.8);
    case Ink::onIndicatorBadge:
      return label(ColorScheme::light);
  }
  return {};
}

}  // namespace

QColor textColor(TextPair pair, ColorScheme scheme) {
  return inkColor(pair.ink, scheme);
}

double contrastRatio(const QColor& text, const QColor& ground) {
  if (ground.alpha() == 255) return opaqueContrast(text, ground);
  return std::min(opaqueContrast(text, blend(ground, Qt::black)),
                  opaqueContrast(text, blend(ground, Qt::white)));
}

QPalette palette(ColorScheme scheme) {
  const auto ground = [scheme](Ground g) { return groundColor(g, scheme); };
  const auto ink = [scheme](Ink i) { return inkColor(i, scheme); };
  // Bevels and frames follow the control and window colours.
  QPalette palette(ground(Ground::control), ground(Ground::window));
  for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    const bool enabled = group != QPalette::Disabled;
    const QColor text = ink(enabled ? Ink::label : Ink::secondaryLabel);
    palette.setColor(group, QPalette::Window, ground(Ground::window));
    palette.setColor(group, QPalette::WindowText, text);
    palette.setColor(group, QPalette::Base, ground(Ground::card));
    palette.setColor(group, QPalette::AlternateBase, ground(Ground::wash));
    palette.setColor(group, QPalette::Text, text);
    palette.setColor(group, QPalette::Button, ground(Ground::control));
    palette.setColor(group, QPalette::ButtonText, text);
    palette.setColor(group, QPalette::PlaceholderText, ink(Ink::secondaryLabel));
    palette.setColor(group, QPalette::Highlight, ground(Ground::selection));
    palette.setColor(group, QPalette::HighlightedText, ink(Ink::onSelection));
    palette.setColor(group, QPalette::ToolTipBase, ground(Ground::tooltip));
    palette.setColor(group, QPalette::ToolTipText, ink(Ink::tooltip));
    palette.setColor(group, QPalette::Link, ink(Ink::link));
    palette.setColor(group, QPalette::LinkVisited, ink(Ink::link));
  }
  return palette;
}

void installPalette() {
  QApplication::setPalette(palette(currentScheme()));
}

QColor label(ColorScheme scheme) {
  return scheme == ColorScheme::dark ? QColor(Qt::white) : QColor::fromRgb(0, 0, 0, 217);
}

QColor line(ColorScheme scheme) {
  return withAlpha(label(scheme), 0.1);
}

QColor wash(ColorScheme scheme) {
  return withAlpha(label(scheme), 0.05);
}

QColor buttonFill(ColorScheme scheme) {
  return scheme == ColorScheme::dark ? QColor(Qt::white) : QColor::fromRgb(10, 10, 10);
}

QColor buttonText(ColorScheme scheme) {
  return scheme == ColorScheme::dark ? QColor::fromRgb(10, 10, 10) : QColor(Qt::white);
}

ColorScheme currentScheme() {
  const QPalette palette = QApplication::palette();
  return palette.color(QPalette::Window).lightness() <
                 palette.color(QPalette::WindowText).lightness()
             ? ColorScheme::dark
             : ColorScheme::light;
}

void stylePrimary(QPushButton& button, bool fullWidth) {
  const ColorScheme scheme = currentScheme();
  shape(button, fullWidth);
  button.setStyleSheet(buttonSheet(groundColor(Ground::primaryFill, scheme),
                                   textColor(on(Ink::onPrimary, Ground::primaryFill), scheme),
                                   Qt::transparent));
}

void styleSecondary(QPushButton& button, bool fullWidth) {
  const ColorScheme scheme = currentScheme();
  shape(button, fullWidth);
  button.setStyleSheet(buttonSheet(
      Qt::transparent, textColor(on(Ink::label, Ground::window), scheme), line(scheme)));
}

void styleLink(QPushButton& button, bool isSmall, TextPair pair) {
  button.setFont(isSmall ? small() : body());
  button.setFlat(true);
  button.setCursor(Qt::PointingHandCursor);
  const QColor link = textColor(pair);
  button.setStyleSheet(
      QStringLiteral("QPushButton { border: none; padding: 0; background: "
                     "transparent; color: %1; } QPushButton:pressed { color: %2; } "
                     "QPushButton:disabled { color: %3; }")
          .arg(css(link), css(withAlpha(link, 0.6)), css(withAlpha(link, 0.4))));
}

}  // namespace kelvo::KelvoStyle
