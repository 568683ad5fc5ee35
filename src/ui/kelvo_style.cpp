#include "ui/kelvo_style.hpp"

#include <QApplication>
#include <QPalette>
#include <QPushButton>
#include <QSizePolicy>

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
  button.setStyleSheet(buttonSheet(buttonFill(scheme), buttonText(scheme), Qt::transparent));
}

void styleSecondary(QPushButton& button, bool fullWidth) {
  const ColorScheme scheme = currentScheme();
  shape(button, fullWidth);
  button.setStyleSheet(buttonSheet(Qt::transparent, label(scheme), line(scheme)));
}

void styleLink(QPushButton& button, bool isSmall) {
  button.setFont(isSmall ? small() : body());
  button.setFlat(true);
  button.setCursor(Qt::PointingHandCursor);
  button.setStyleSheet(
      QStringLiteral("QPushButton { border: none; padding: 0; background: "
                     "transparent; color: %1; } QPushButton:pressed { color: %2; } "
                     "QPushButton:disabled { color: %3; }")
          .arg(css(accent()), css(withAlpha(accent(), 0.6)), css(withAlpha(accent(), 0.4))));
}

}  // namespace kelvo::KelvoStyle
