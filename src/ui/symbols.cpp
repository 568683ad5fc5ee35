#include "ui/symbols.hpp"

#include <QPainter>
#include <QSvgRenderer>
#include <map>

namespace kelvo::Symbols {
namespace {

// Line drawings on a 24 x 24 grid, stroked 1.8 wide; "F:" marks a filled drawing.
const std::map<QString, QString>& drawings() {
  static const std::map<QString, QString> table{
      {"cursorarrow", "F:<path d='M6 3l12 10.5h-6.2l3.6 7-2.4 1.2-3.6-7L6 19z'/>"},
      {"terminal",
       "<rect x='3' y='4' width='18' height='16' rx='2.5'/><path d='M7 9.5l3 2.5-3 2.5M12 15h5'/>"},
      {"eye",
       "<path d='M2.5 12s3.5-6.5 9.5-6.5 9.5 6.5 9.5 6.5-3.5 6.5-9.5 6.5S2.5 12 2.5 12z'/>"
       "<circle cx='12' cy='12' r='3'/>"},
      {"clock", "<circle cx='12' cy='12' r='9'/><path d='M12 7v5l3.5 2'/>"},
      {"moon", "<path d='M20 14.5A8.5 8.5 0 0 1 9.5 4 8.5 8.5 0 1 0 20 14.5z'/>"},
      {"sun.max",
       "<circle cx='12' cy='12' r='4'/><path d='M12 2v2.5M12 19.5V22M2 12h2.5M19.5 12H22"
       "M4.9 4.9l1.8 1.8M17.3 17.3l1.8 1.8M4.9 19.1l1.8-1.8M17.3 6.7l1.8-1.8'/>"},
      {"lock",
       "<rect x='5' y='10.5' width='14' height='10' rx='2'/><path d='M8 10.5V7.5a4 4 0 0 1 8 "
       "0v3'/>"},
      {"lock.open",
       "<rect x='5' y='10.5' width='14' height='10' rx='2'/><path d='M8 10.5V7.5a4 4 0 0 1 "
       "7.8-1.2'/>"},
      {"lock.slash",
       "<rect x='5' y='10.5' width='14' height='10' rx='2'/><path d='M8 10.5V7.5a4 4 0 0 1 8 0v3"
       "M3 3l18 18'/>"},
      {"desktopcomputer",
       "<rect x='3' y='4' width='18' height='12' rx='2'/><path d='M9 20h6M12 16v4'/>"},
      {"wifi.slash",
       "<path d='M2.5 9a14 14 0 0 1 19 0M5.5 12.5a9.5 9.5 0 0 1 13 0M8.5 16a5 5 0 0 1 7 0M3 3l18 "
       "18'/>"
       "<circle cx='12' cy='19.5' r='0.8'/>"},
      {"arrow.down.circle", "<circle cx='12' cy='12' r='9'/><path d='M12 7.5v9M8 12.5l4 4 4-4'/>"},
      {"cloud", "<path d='M7 18.5h10.5a4 4 0 0 0 .5-8 6 6 0 0 0-11.5 1.5A3.3 3.3 0 0 0 7 18.5z'/>"},
      {"checkmark.shield",
       "<path d='M12 3l7.5 3v5.5c0 4.5-3.2 8-7.5 9.5-4.3-1.5-7.5-5-7.5-9.5V6z'/>"
       "<path d='M8.5 12l2.5 2.5 4.5-5'/>"},
      {"record.circle", "<circle cx='12' cy='12' r='9'/><circle cx='12' cy='12' r='4' fill='C'/>"},
      {"gearshape",
       "<circle cx='12' cy='12' r='3.2'/><path d='M12 2.5v3M12 18.5v3M2.5 12h3M18.5 12h3"
       "M5.3 5.3l2.1 2.1M16.6 16.6l2.1 2.1M5.3 18.7l2.1-2.1M16.6 7.4l2.1-2.1'/>"
       "<circle cx='12' cy='12' r='6.5'/>"},
      {"exclamationmark.circle",
       "<circle cx='12' cy='12' r='9'/><path d='M12 7v6'/><circle cx='12' cy='16.5' r='0.8'/>"},
      {"chevron.right", "<path d='M9 5l7 7-7 7'/>"},
      {"checkmark", "<path d='M4.5 12.5l5 5 10-11'/>"},
      {"play.fill", "F:<path d='M7 4.5v15l12.5-7.5z'/>"},
      {"pause.fill",
       "F:<rect x='6' y='4.5' width='4' height='15' rx='1'/>"
       "<rect x='14' y='4.5' width='4' height='15' rx='1'/>"},
  };
  return table;
}

QString document(const QString& drawing, const QColor& color) {
  const QString c = color.name(QColor::HexRgb);
  const QString opacity = QString::number(color.alphaF(), 'f', 3);
  QString body = drawing;
  QString paint;
  if (body.startsWith(QStringLiteral("F:"))) {
    body.remove(0, 2);
    paint = QStringLiteral("fill='%1' stroke='none'").arg(c);
  } else {
    paint = QStringLiteral(
                "fill='none' stroke='%1' stroke-width='1.8' stroke-linecap='round' "
                "stroke-linejoin='round'")
                .arg(c);
  }
  body.replace(QStringLiteral("fill='C'"), QStringLiteral("fill='%1'").arg(c));
  return QStringLiteral(
             "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'><g %1 opacity='%2'>%3"
             "</g></svg>")
      .arg(paint, opacity, body);
}

}  // namespace

bool has(const QString& name) {
  return drawings().count(name) > 0;
}

QPixmap pixmap(const QString& name, int size, const QColor& color, qreal pixelRatio) {
  const auto found = drawings().find(name);
  if (found == drawings().end()) return {};
  const int pixels = qRound(size * pixelRatio);
  QPixmap out(pixels, pixels);
  out.fill(Qt::transparent);
  {
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    QSvgRenderer renderer(document(found->second, color).toUtf8());
    renderer.render(&painter, QRectF(0, 0, pixels, pixels));
  }
  out.setDevicePixelRatio(pixelRatio);
  return out;
}

}  // namespace kelvo::Symbols
