#include "ui/menu_bar_icon.hpp"

#include <QPainter>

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

}  // namespace

MenuBarIcon::State MenuBarIcon::state(const AgentState& agentState) {
  if (agentState.paused()) return State::paused;
  if (agentState.isAgentWorking()) return State::working;
  return State::idle;
}

QImage MenuBarIcon::image(State state, bool recording, const QColor& color, qreal pixelRatio) {
  constexpr int kMark = 18;
  constexpr int kDot = 6;
  const int width = recording ? kMark + 8 : kMark;
  QImage out(qRound(width * pixelRatio), qRound(kMark * pixelRatio),
             QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  {
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(pixelRatio, pixelRatio);
    KelvoMark::draw(painter, QRectF(0, 0, kMark, kMark), markState(state), color);
    if (recording) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(color);
      painter.drawEllipse(QRectF(width - kDot, kMark / 2.0 - kDot / 2.0, kDot, kDot));
    }
  }
  out.setDevicePixelRatio(pixelRatio);
  return out;
}

QIcon MenuBarIcon::icon(State state, bool recording, const QColor& color) {
  return QIcon(QPixmap::fromImage(image(state, recording, color)));
}

}  // namespace kelvo
