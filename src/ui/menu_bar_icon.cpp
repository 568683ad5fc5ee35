#include "ui/menu_bar_icon.hpp"

#include <QPainter>
#include <QPixmap>

namespace kelvo {

QIcon MenuBarIcon::image(State state, bool recording) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor mark(0x55, 0x5b, 0x66);
  if (state == State::working) mark = QColor(0x2f, 0x6f, 0xeb);
  if (state == State::paused) mark = QColor(0xd9, 0x8a, 0x1c);
  painter.setPen(QPen(mark, 3));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(QRectF(4, 4, 24, 24));
  painter.setBrush(mark);
  if (state == State::paused) {
    painter.setPen(Qt::NoPen);
    painter.drawRect(QRectF(11, 10, 4, 12));
    painter.drawRect(QRectF(17, 10, 4, 12));
  } else {
    painter.drawEllipse(QRectF(12, 12, 8, 8));
  }
  if (recording) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xe0, 0x3a, 0x3a));
    painter.drawEllipse(QRectF(22, 0, 10, 10));
  }
  return QIcon(pixmap);
}

}  // namespace kelvo
