#include "ui/menu_bar_icon.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include "app/agent_state.hpp"
#include "ui/kelvo_mark.hpp"

namespace kelvo {

namespace {

KelvoMarkState markState(MenuBarIcon::State state) {
  switch (state) {
    case MenuBarIcon::State::working:
      return KelvoMarkState::working;
    case MenuBarIcon::State::paused:
      return KelvoMarkState::paused;
    case MenuBarIcon::State::idle:
      break;
  }
  return KelvoMarkState::idle;
}

constexpr int kMark = 18;
constexpr int kDot = 6;

// A transparent image for the mark, and the recording dot's room right of it.
QImage blank(bool recording, qreal pixelRatio) {
  const int width = recording ? kMark + 8 : kMark;
  QImage out(qRound(width * pixelRatio), qRound(kMark * pixelRatio),
             QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  return out;
}

// Draws in points on an image of the pixel ratio.
void inPoints(QPainter& painter, qreal pixelRatio) {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(pixelRatio, pixelRatio);
}

// The 6-point dot 2 points right of the mark, its right edge on the image's.
QRectF recordingDot(bool recording) {
  const int width = recording ? kMark + 8 : kMark;
  return {static_cast<qreal>(width - kDot), kMark / 2.0 - kDot / 2.0, kDot, kDot};
}

}  // namespace

MenuBarIcon::State MenuBarIcon::state(const AgentState& agentState) {
  if (agentState.paused()) return State::paused;
  if (agentState.isAgentWorking()) return State::working;
  return State::idle;
}

QImage MenuBarIcon::trayImage(State state, bool recording, qreal pixelRatio) {
  // Near-black ink inside a white edge: the ink stands out from light panels, the edge from dark
  // ones, and each from the other.
  static const QColor kInk(0x1c, 0x1c, 0x1c);
  static const QColor kLight(Qt::white);
  const QRectF mark(kEdge, kEdge, kMark - 2 * kEdge, kMark - 2 * kEdge);
  QPainterPath shapes = KelvoMark::markPath(mark);
  if (markState(state) == KelvoMarkState::working) shapes.addEllipse(KelvoMark::workingDot(mark));
  if (recording) shapes.addEllipse(recordingDot(recording));
  QImage out = blank(recording, pixelRatio);
  {
    QPainter painter(&out);
    inPoints(painter, pixelRatio);
    painter.strokePath(shapes, QPen(kLight, 2 * kEdge, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.fillPath(shapes, kInk);
  }
  out.setDevicePixelRatio(pixelRatio);
  return out;
}

QIcon MenuBarIcon::icon(State state, bool recording) {
  // Drawn large: a tray scales it down to its slot (22 pixels for most), never up.
  return QIcon(QPixmap::fromImage(trayImage(state, recording)));
}

}  // namespace kelvo
