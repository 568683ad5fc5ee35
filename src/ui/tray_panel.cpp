#include "ui/tray_panel.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/menu_bar_content.hpp"
#include "ui/screen_placement.hpp"

namespace kelvo {

TrayPanel::TrayPanel(InterfaceServices& services)
    : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("trayPanel"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  content_ = new MenuBarContent(services, this);
  layout->addWidget(content_);
  setAutoFillBackground(true);
  keepOnScreen(*this, [this](QSize room) { fitHeight(std::min(room.height(), roomAtIcon_)); });
}

void TrayPanel::fitHeight(int height) {
  LiveAgentsSection& agents = content_->agents();
  agents.setMostListHeight(0);
  adjustSize();
  agents.setMostListHeight(height - this->height());
  adjustSize();
}

void TrayPanel::showAt(const QRect& icon) {
  const QPoint anchor = icon.isEmpty() ? QCursor::pos() : icon.center();
  QScreen* screen = QGuiApplication::screenAt(anchor);
  if (!screen) screen = QGuiApplication::primaryScreen();
  content_->prepareToShow();
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
  // Under the icon (above it, for an icon low on the screen), and no taller than the room there:
  // the list of agents scrolls past it, so the panel opens at the same place whatever it lists.
  const bool below = anchor.y() < area.center().y();
  const int top = icon.isEmpty() ? anchor.y() : icon.bottom() + 4;
  const int bottom = icon.isEmpty() ? anchor.y() : icon.top() - 4;
  roomAtIcon_ = std::max(0, below ? area.bottom() + 1 - top : bottom - area.top());
  fitHeight(std::min(area.height(), roomAtIcon_));
  const QSize size = this->size();
  QPoint at(anchor.x() - size.width() / 2, below ? top : bottom - size.height());
  at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
  at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
  move(at);
  show();
  raise();
  activateWindow();
}

}  // namespace kelvo
