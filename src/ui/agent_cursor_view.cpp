#include "ui/agent_cursor_view.hpp"

#include <QBitmap>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <algorithm>

#include "platform/workspace.hpp"
#include "ui/kelvo_style.hpp"

namespace kelvo {

namespace {

constexpr int kOverlayLayer = 1000;
constexpr QSizeF kPointerSize{16, 24};
constexpr QSizeF kGroupSize{120, 32};
constexpr double kRingSide = 32;

// The arrow, tip at the origin of a w × h frame.
QPainterPath pointerPath(double w, double h) {
  QPainterPath path({0, 0});
  path.lineTo(0, 0.86 * h);
  path.lineTo(0.30 * w, 0.64 * h);
  path.lineTo(0.52 * w, h);
  path.lineTo(0.70 * w, 0.92 * h);
  path.lineTo(0.48 * w, 0.58 * h);
  path.lineTo(w, 0.58 * h);
  path.closeSubpath();
  return path;
}

struct Label {
  QRectF bubble;  // relative to the pointer tip
  QString name;
  QString activity;
};

Label labelFor(const AgentCursorModel& model) {
  const QFontMetricsF nameMetrics(KelvoStyle::smallMedium());
  const QFontMetricsF activityMetrics(KelvoStyle::small());
  Label label{{},
              QString::fromStdString(model.name()),
              model.activity() ? QString::fromStdString(*model.activity()) : QString()};
  double width = nameMetrics.horizontalAdvance(label.name);
  double height = nameMetrics.height();
  if (model.activity()) {
    width = std::max(width, activityMetrics.horizontalAdvance(label.activity));
    height += 4 + activityMetrics.height();
  }
  // 4 right of the 16-point pointer, 16 below the tip, padded 8 by 4.
  label.bubble = QRectF(kPointerSize.width() + 4, 16, width + 16, height + 8);
  return label;
}

}  // namespace

// A tool window: Qt closes every open pop-up (the tray panel the owner is reading) when an
// ordinary window shows, and an agent starting work must not.
AgentCursorView::AgentCursorView(const platform::ScreenInfo& screen, AgentCursorModel& model,
                                 platform::Workspace& workspace)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                           Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput |
                           Qt::WindowDoesNotAcceptFocus),
      model_(model),
      frameTimer_(new QTimer(this)) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_DeleteOnClose, false);
  setGeometry(static_cast<int>(screen.x), static_cast<int>(screen.y),
              static_cast<int>(screen.width), static_cast<int>(screen.height));
  const QScreen* primary = QGuiApplication::primaryScreen();
  const double hz = primary && primary->refreshRate() > 1 ? primary->refreshRate() : 60;
  frameTimer_->setInterval(static_cast<int>(1000 / hz));
  connect(frameTimer_, &QTimer::timeout, this, [this] { refresh(); });
  changed_ = model_.changed.connect([this] { refresh(); });
  refresh();
  // Known as an overlay before it maps (the native window made for its id first): the owner's
  // windows are never taken as covered by it.
  workspace.setOwnWindowLayer(winId(), kOverlayLayer);
  show();
  raise();
}

AgentCursorView::~AgentCursorView() = default;

AgentCursorOverlay::PanelFactory AgentCursorView::factory(platform::Workspace& workspace) {
  return [&workspace](const platform::ScreenInfo& screen,
                      AgentCursorModel& model) -> std::unique_ptr<AgentCursorPanel> {
    struct Panel final : AgentCursorPanel {
      std::unique_ptr<AgentCursorView> view;
    };
    auto panel = std::make_unique<Panel>();
    panel->view = std::make_unique<AgentCursorView>(screen, model, workspace);
    return panel;
  };
}

QRect AgentCursorView::contentRect(platform::Duration now) const {
  QRectF area;
  for (const auto& ring : model_.ripples()) {
    const double half = kRingSide * 1.8 / 2 + 2;
    area |= QRectF(ring.point.x - half, ring.point.y - half, 2 * half, 2 * half);
  }
  if (const auto tip = model_.drawnPosition(now); tip && model_.opacity(now) > 0) {
    const QPointF at(tip->x, tip->y);
    area |= QRectF(at, kGroupSize)
                .united(labelFor(model_).bubble.translated(at))
                .adjusted(-2, -2, 2, 2);
  }
  return area.toAlignedRect().translated(-pos()).intersected(rect());
}

void AgentCursorView::paintModel(QPainter& painter, platform::Duration now) const {
  painter.setRenderHint(QPainter::Antialiasing);
  for (const auto& ring : model_.ripples()) {
    const double t = ring.expanded ? ring.expansion.progress(now) : 0;
    const double scale = 0.4 + (1.8 - 0.4) * t;
    const double opacity = 0.9 * (1 - t);
    if (opacity <= 0) continue;
    const double side = kRingSide * scale;
    painter.setOpacity(opacity);
    painter.setPen(QPen(KelvoStyle::accent(), 2 * scale));
    painter.setBrush(Qt::NoBrush);
    const QPointF centre(ring.point.x - pos().x(), ring.point.y - pos().y());
    painter.drawEllipse(centre, side / 2 - scale, side / 2 - scale);
  }
  const auto tip = model_.drawnPosition(now);
  if (!tip) return;
  const double opacity = model_.opacity(now);
  if (opacity <= 0) return;
  painter.setOpacity(opacity);
  painter.save();
  painter.translate(tip->x - pos().x(), tip->y - pos().y());
  const QPainterPath arrow = pointerPath(kPointerSize.width(), kPointerSize.height());
  painter.fillPath(arrow, Qt::black);
  QPen outline(Qt::white, 1.5);
  outline.setJoinStyle(Qt::MiterJoin);
  outline.setCapStyle(Qt::FlatCap);
  painter.strokePath(arrow, outline);
  const Label label = labelFor(model_);
  using KelvoStyle::Ground, KelvoStyle::Ink;
  painter.setPen(Qt::NoPen);
  painter.setBrush(KelvoStyle::groundColor(Ground::cursorLabel));
  painter.drawRoundedRect(label.bubble, 8, 8);
  // Both lines in full white: at 0.85 the activity measured 4.2:1 on the accent.
  painter.setPen(KelvoStyle::textColor(KelvoStyle::on(Ink::onCursorLabel, Ground::cursorLabel)));
  painter.setFont(KelvoStyle::smallMedium());
  const QFontMetricsF nameMetrics(KelvoStyle::smallMedium());
  const QPointF text = label.bubble.topLeft() + QPointF(8, 4);
  painter.drawText(text + QPointF(0, nameMetrics.ascent()), label.name);
  if (!label.activity.isEmpty() || model_.activity()) {
    painter.setFont(KelvoStyle::small());
    const QFontMetricsF activityMetrics(KelvoStyle::small());
    painter.drawText(text + QPointF(0, nameMetrics.height() + 4 + activityMetrics.ascent()),
                     label.activity);
  }
  painter.restore();
}

void AgentCursorView::refresh() {
  const platform::Duration now = model_.now();
  const QRect area = contentRect(now);
  if (area.isEmpty()) {
    frame_ = QImage();
    // A region outside the window: mapped, but nothing of it is on screen.
    setMask(QRegion(-1, -1, 1, 1));
  } else {
    frame_ = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
    frame_.fill(Qt::transparent);
    QPainter painter(&frame_);
    painter.translate(-area.topLeft());
    paintModel(painter, now);
    painter.end();
    frameOrigin_ = area.topLeft();
    // Without a compositor only the shape shows: cut it to the pixels drawn.
    QRegion shape(QBitmap::fromImage(frame_.createAlphaMask()));
    setMask(shape.isEmpty() ? QRegion(-1, -1, 1, 1) : shape.translated(frameOrigin_));
  }
  update();
  if (model_.animating(now)) {
    if (!frameTimer_->isActive()) frameTimer_->start();
  } else {
    frameTimer_->stop();
  }
}

void AgentCursorView::paintEvent(QPaintEvent*) {
  if (frame_.isNull()) return;
  QPainter painter(this);
  painter.drawImage(frameOrigin_, frame_);
}

}  // namespace kelvo
