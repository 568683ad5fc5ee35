#include "ui/working_indicator_view.hpp"

#include <QBitmap>
#include <QPainter>
#include <QPainterPath>

#include "platform/workspace.hpp"
#include "ui/kelvo_style.hpp"

namespace kelvo {

namespace {

constexpr int kOverlayLayer = 1000;
constexpr double kLineWidth = 4;
constexpr double kCornerRadius = 12;

}  // namespace

// A tool window: Qt closes every open pop-up (the tray panel the owner is reading) when an
// ordinary window shows, and an agent starting work must not.
WorkingIndicatorView::WorkingIndicatorView(const platform::ScreenInfo& screen,
                                           WorkingIndicatorController& controller,
                                           platform::Workspace& workspace)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                           Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput |
                           Qt::WindowDoesNotAcceptFocus),
      controller_(controller) {
  setObjectName("workingIndicator");
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setGeometry(static_cast<int>(screen.x), static_cast<int>(screen.y),
              static_cast<int>(screen.width), static_cast<int>(screen.height));
  changed_ = controller_.badgeChanged.connect([this] { refresh(); });
  refresh();
  // Known as an overlay before it maps (the native window made for its id first): the owner's
  // windows are never taken as covered by it.
  workspace.setOwnWindowLayer(winId(), kOverlayLayer);
  show();
  raise();
}

WorkingIndicatorView::~WorkingIndicatorView() = default;

WorkingIndicatorController::PanelFactory WorkingIndicatorView::factory(
    platform::Workspace& workspace) {
  return [&workspace](
             const platform::ScreenInfo& screen,
             WorkingIndicatorController& controller) -> std::unique_ptr<WorkingIndicatorPanel> {
    struct Panel final : WorkingIndicatorPanel {
      std::unique_ptr<WorkingIndicatorView> view;
    };
    auto panel = std::make_unique<Panel>();
    panel->view = std::make_unique<WorkingIndicatorView>(screen, controller, workspace);
    return panel;
  };
}

QRectF WorkingIndicatorView::badgeRect() const {
  const QFontMetricsF metrics(KelvoStyle::smallMedium());
  const double width = metrics.horizontalAdvance(badge_) + 24;
  const double height = metrics.height() + 8;
  return {(this->width() - width) / 2, 8, width, height};
}

void WorkingIndicatorView::refresh() {
  badge_ = QString::fromStdString(controller_.badge());
  frame_ = QImage(size(), QImage::Format_ARGB32_Premultiplied);
  frame_.fill(Qt::transparent);
  QPainter painter(&frame_);
  paintFrame(painter);
  painter.end();
  // Without a compositor only the shape shows: cut it to the pixels drawn.
  setMask(QBitmap::fromImage(frame_.createAlphaMask()));
  update();
}

void WorkingIndicatorView::paintFrame(QPainter& painter) const {
  painter.setRenderHint(QPainter::Antialiasing);
  // Stroked inside the bounds: the path runs half a line in from the edges.
  const double inset = kLineWidth / 2;
  QPen pen(KelvoStyle::accent(), kLineWidth);
  pen.setJoinStyle(Qt::MiterJoin);
  pen.setCapStyle(Qt::FlatCap);
  painter.setOpacity(0.9);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), kCornerRadius,
                          kCornerRadius);
  painter.setOpacity(1);
  const QRectF badge = badgeRect();
  painter.setPen(Qt::NoPen);
  using KelvoStyle::Ground, KelvoStyle::Ink;
  painter.setBrush(KelvoStyle::groundColor(Ground::indicatorBadge));
  painter.drawRoundedRect(badge, badge.height() / 2, badge.height() / 2);
  painter.setPen(
      KelvoStyle::textColor(KelvoStyle::on(Ink::onIndicatorBadge, Ground::indicatorBadge)));
  painter.setFont(KelvoStyle::smallMedium());
  painter.drawText(badge, Qt::AlignCenter, badge_);
}

void WorkingIndicatorView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, frame_);
}

}  // namespace kelvo
