#include "ui/screen_placement.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace kelvo {
namespace {

QRect availableArea(const QWidget& window) {
  const QScreen* screen = window.screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect();
}

// The least move that brings the frame inside `area`, its top-left corner first.
void moveInside(QWidget& window, const QRect& area) {
  if (area.isEmpty()) return;
  const QRect frame = window.frameGeometry();
  const int x = std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width()));
  const int y = std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height()));
  if (x != frame.left() || y != frame.top()) window.move(x, y);
}

// Keeps its window inside the available area at each show and resize.
class KeepOnScreen final : public QObject {
 public:
  explicit KeepOnScreen(QWidget& window) : QObject(&window), window_(window) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && (event->type() == QEvent::Show || event->type() == QEvent::Resize) &&
        window_.isVisible()) {
      moveInside(window_, availableArea(window_));
    }
    return false;
  }

 private:
  QWidget& window_;
};

}  // namespace

void centreOnScreen(QWidget& window) {
  const QRect area = availableArea(window);
  if (area.isEmpty()) return;
  QRect frame = window.frameGeometry();
  frame.moveCenter(area.center());
  window.move(frame.topLeft());
  moveInside(window, area);
}

void keepOnScreen(QWidget& window) {
  window.installEventFilter(new KeepOnScreen(window));
}

}  // namespace kelvo
