#include "ui/wrapped_text.hpp"

#include <QFontMetrics>
#include <QPainter>
#include <QTextOption>
#include <algorithm>
#include <cmath>

namespace kelvo {

namespace WrappedText {

QStaticText laidOut(const QString& text, const QFont& font, int width) {
  QStaticText laid;
  laid.setTextFormat(Qt::PlainText);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  laid.setTextOption(option);
  laid.setTextWidth(std::max(width, 1));
  laid.setText(text);
  laid.prepare(QTransform(), font);
  return laid;
}

int extraHeight(const QStaticText& laid, const QFont& font) {
  // One line of this font as the layout stacks them.
  QStaticText line(QStringLiteral("Xg"));
  line.setTextFormat(Qt::PlainText);
  line.prepare(QTransform(), font);
  return std::max(0, static_cast<int>(std::ceil(laid.size().height() - 0.01)) -
                         static_cast<int>(std::ceil(line.size().height() - 0.01)));
}

qreal firstLineTop(const QFont& font, int lineBox) {
  const QFontMetricsF metrics(font);
  return (lineBox - (metrics.ascent() + metrics.descent())) / 2;
}

}  // namespace WrappedText

WrappedLabel::WrappedLabel(const QString& text, const QFont& font, QWidget* parent)
    : QLabel(text, parent) {
  setFont(font);
  setTextFormat(Qt::PlainText);
  QSizePolicy policy = sizePolicy();
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

int WrappedLabel::lineBox() const {
  // The label's own height for one line, as QLabel gives it.
  const QMargins margins = contentsMargins();
  return QLabel::sizeHint().height() - margins.top() - margins.bottom();
}

int WrappedLabel::heightForWidth(int width) const {
  const QMargins margins = contentsMargins();
  const int inner = width - margins.left() - margins.right();
  return QLabel::sizeHint().height() +
         WrappedText::extraHeight(WrappedText::laidOut(text(), font(), inner), font());
}

QSize WrappedLabel::minimumSizeHint() const {
  // Any width: the text wraps to it, and the layout asks heightForWidth for the height.
  return {minimumWidth(), QLabel::sizeHint().height()};
}

void WrappedLabel::paintEvent(QPaintEvent*) {
  const QRect box = contentsRect();
  QPainter painter(this);
  painter.setFont(font());
  painter.setPen(palette().color(foregroundRole()));
  painter.drawStaticText(
      QPointF(box.left(), box.top() + WrappedText::firstLineTop(font(), lineBox())),
      WrappedText::laidOut(text(), font(), box.width()));
}

}  // namespace kelvo
