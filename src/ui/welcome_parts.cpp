#include "ui/welcome_parts.hpp"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "ui/kelvo_style.hpp"
#include "ui/symbols.hpp"
#include "ui/view_kit.hpp"

namespace kelvo {

StepBadge::StepBadge(int number, bool done, bool current, QWidget* parent)
    : QWidget(parent), number_(number), done_(done), current_(current) {
  setObjectName(QStringLiteral("stepBadge"));
  setFixedSize(24, 24);
  setAccessibleName(QString());  // the row's title says what the step is
  setAttribute(Qt::WA_TranslucentBackground);
}

void StepBadge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor primary = ViewKit::primaryColor();
  const QRectF disc = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (done_) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(primary);
    painter.drawEllipse(disc);
    const QColor background = palette().color(QPalette::Window);
    const int size = 11;
    painter.drawPixmap(QRect((width() - size) / 2, (height() - size) / 2, size, size),
                       Symbols::pixmap(QStringLiteral("checkmark"), size, background));
    return;
  }
  const QColor outline = current_ ? primary : KelvoStyle::line(KelvoStyle::currentScheme());
  painter.setPen(QPen(outline, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(disc);
  painter.setFont(KelvoStyle::smallMedium());
  painter.setPen(current_ ? primary : ViewKit::secondaryColor());
  painter.drawText(rect(), Qt::AlignCenter, QString::number(number_));
}

ProgressLine::ProgressLine(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("progressLine"));
  setFixedHeight(2);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  slide_.setDuration(300);
  slide_.setEasingCurve(QEasingCurve::OutQuad);
  QObject::connect(&slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    shown_ = value.toDouble();
    update();
  });
}

void ProgressLine::setFraction(double fraction) {
  const double clamped = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
  if (clamped == target_) return;
  target_ = clamped;
  slide_.stop();
  if (!isVisible()) {
    shown_ = clamped;
    return;
  }
  slide_.setStartValue(shown_);
  slide_.setEndValue(clamped);
  slide_.start();
}

void ProgressLine::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const qreal radius = height() / 2.0;
  painter.setBrush(KelvoStyle::line(KelvoStyle::currentScheme()));
  painter.drawRoundedRect(QRectF(rect()), radius, radius);
  if (shown_ <= 0) return;
  painter.setBrush(ViewKit::primaryColor());
  painter.drawRoundedRect(QRectF(0, 0, width() * shown_, height()), radius, radius);
}

}  // namespace kelvo
