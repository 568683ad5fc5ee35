#include "ui/kelvo_mark.hpp"

#include <QByteArray>
#include <QPainter>
#include <QSvgRenderer>

namespace kelvo::KelvoMark {
namespace {

// In fractions of the square, origin top left: the outer rim, the inner rim (cut out), two eyes.
constexpr double kOuter = 0.5;
constexpr double kInner = 0.38;
constexpr QRectF kEyes[] = {{0.33, 0.3, 0.1, 0.22}, {0.57, 0.3, 0.1, 0.22}};
// Just left of the middle, in the lower part of the face.
constexpr QRectF kDot{0.425, 0.7, 0.1, 0.1};

QRectF scaled(const QRectF& fraction, const QRectF& rect) {
  return {rect.x() + fraction.x() * rect.width(), rect.y() + fraction.y() * rect.height(),
          fraction.width() * rect.width(), fraction.height() * rect.height()};
}

}  // namespace

QPainterPath markPath(const QRectF& rect) {
  QPainterPath path;
  path.setFillRule(Qt::OddEvenFill);
  const QPointF centre = rect.center();
  path.addEllipse(centre, kOuter * rect.width(), kOuter * rect.height());
  path.addEllipse(centre, kInner * rect.width(), kInner * rect.height());
  for (const auto& eye : kEyes) {
    const QRectF r = scaled(eye, rect);
    path.addRoundedRect(r, r.width() / 2, r.width() / 2);
  }
  return path;
}

QRectF workingDot(const QRectF& rect) {
  return scaled(kDot, rect);
}

QString svg(State state, const QColor& color) {
  const QString fill = color.name(QColor::HexRgb);
  const QString opacity = QString::number(color.alphaF(), 'f', 3);
  QString body = QStringLiteral(
      "<path fill-rule='evenodd' d='M50 0a50 50 0 1 0 0.001 0zM50 12a38 38 0 1 1 -0.001 0z'/>"
      "<rect x='33' y='30' width='10' height='22' rx='5'/>"
      "<rect x='57' y='30' width='10' height='22' rx='5'/>");
  if (state == State::working) body += QStringLiteral("<circle cx='47.5' cy='75' r='5'/>");
  return QStringLiteral(
             "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 100 100'>"
             "<g fill='%1' fill-opacity='%2'>%3</g></svg>")
      .arg(fill, opacity, body);
}

void draw(QPainter& painter, const QRectF& rect, State state, const QColor& color) {
  QSvgRenderer renderer(svg(state, color).toUtf8());
  renderer.render(&painter, rect);
}

QImage image(State state, int size, const QColor& color, qreal pixelRatio) {
  const int pixels = qRound(size * pixelRatio);
  QImage out(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  {
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter, QRectF(0, 0, pixels, pixels), state, color);
  }
  out.setDevicePixelRatio(pixelRatio);
  return out;
}

QImage menuBarImage(State state, qreal pixelRatio) {
  return image(state, 18, Qt::black, pixelRatio);
}

}  // namespace kelvo::KelvoMark
