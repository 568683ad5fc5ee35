#include "ui/screen_placement.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <optional>
#include <utility>

namespace kelvo {
namespace {

const QString kFitterName = QStringLiteral("keepOnScreen");

QRect availableArea(const QWidget& window) {
  const QScreen* screen = window.screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect();
}

// The frame of the program's last window the window manager framed: the best guess for a window
// it has not framed yet.
QMargins& lastFrame() {
  static QMargins frame;
  return frame;
}

// The window manager's frame around `window`: none for frameless windows and pop-ups.
QMargins frameOf(const QWidget& window) {
  const Qt::WindowType type = window.windowType();
  if (window.windowFlags().testFlag(Qt::FramelessWindowHint) || type == Qt::Popup ||
      type == Qt::ToolTip || type == Qt::SplashScreen) {
    return {};
  }
  const QRect inner = window.geometry();
  const QRect outer = window.frameGeometry();
  const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                       outer.right() - inner.right(), outer.bottom() - inner.bottom());
  if (!frame.isNull()) {
    lastFrame() = frame;
    return frame;
  }
  // Shown by a window manager that draws no frame; not framed yet otherwise.
  return window.testAttribute(Qt::WA_Mapped) ? QMargins() : lastFrame();
}

QSize roomIn(const QRect& area, const QMargins& frame) {
  return (area.size() - QSize(frame.left() + frame.right(), frame.top() + frame.bottom()))
      .expandedTo(QSize(0, 0));
}

// The least move that brings a frame of `outer` size, now at the window's place, inside `area`,
// its top-left corner first. A top-level window's place is that of its frame (before the window
// manager frames it, where the frame will go).
void moveInside(QWidget& window, const QRect& area, const QSize& outer) {
  if (area.isEmpty()) return;
  const QPoint at = window.pos();
  const int x = std::max(area.left(), std::min(at.x(), area.right() + 1 - outer.width()));
  const int y = std::max(area.top(), std::min(at.y(), area.bottom() + 1 - outer.height()));
  if (x != at.x() || y != at.y()) window.move(x, y);
}

// Keeps its window inside the available area of its screen (see keepOnScreen).
class KeepOnScreen final : public QObject {
 public:
  KeepOnScreen(QWidget& window, FitToRoom fit)
      : QObject(&window), window_(window), fit_(std::move(fit)) {
    setObjectName(kFitterName);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &window_) return false;
    switch (event->type()) {
      case QEvent::Show:
        watchScreen();
        fitNow();
        break;
      case QEvent::Resize:
        // A size this fitting asked for is not the one to come back to.
        if (asked_ && *asked_ == window_.size()) {
          asked_.reset();
        } else if (!fitting_) {
          wanted_ = window_.size();
        }
        fitNow();
        break;
      case QEvent::Move:
        // Framed by the window manager (or framed anew): the room is known only now.
        if (frameOf(window_) != frame_) fitNow();
        break;
      default:
        break;
    }
    return false;
  }

  void fitNow() {
    if (fitting_ || !window_.isVisible()) return;
    fitting_ = true;
    const QRect area = availableArea(window_);
    frame_ = frameOf(window_);
    if (!area.isEmpty()) {
      const QSize room = roomIn(area, frame_);
      if (fit_) {
        fit_(room);
        if (QLayout* layout = window_.layout()) layout->activate();
      }
      if (!wanted_.isValid()) wanted_ = window_.size();
      const QSize size = wanted_.boundedTo(room)
                             .expandedTo(window_.minimumSize())
                             .boundedTo(window_.maximumSize());
      if (size != window_.size()) {
        asked_ = size;
        window_.resize(size);
      }
      moveInside(window_, area, size.grownBy(frame_));
    }
    fitting_ = false;
  }

 private:
  // Follows the available area of the screen the window is on, and the window to another screen.
  void watchScreen() {
    QWindow* handle = window_.windowHandle();
    if (handle == nullptr) return;
    if (handle != handle_) {
      handle_ = handle;
      QObject::connect(handle, &QWindow::screenChanged, this, [this](QScreen*) {
        watchScreen();
        fitLater();
      });
    }
    QScreen* screen = handle->screen();
    if (screen == screen_) return;
    QObject::disconnect(areaChanged_);
    QObject::disconnect(sizeChanged_);
    screen_ = screen;
    if (screen == nullptr) return;
    areaChanged_ = QObject::connect(screen, &QScreen::availableGeometryChanged, this,
                                    [this](const QRect&) { fitLater(); });
    sizeChanged_ = QObject::connect(screen, &QScreen::geometryChanged, this,
                                    [this](const QRect&) { fitLater(); });
  }

  // Once the screen's changes that come together have all arrived.
  void fitLater() {
    if (std::exchange(fitPending_, true)) return;
    QTimer::singleShot(0, this, [this] {
      fitPending_ = false;
      fitNow();
    });
  }

  QWidget& window_;
  FitToRoom fit_;
  QSize wanted_;                // the size to come back to: the last one not set by the fitting
  std::optional<QSize> asked_;  // the size the fitting set, until the window has it
  QMargins frame_;              // the frame the last fitting counted with
  QPointer<QWindow> handle_;
  QPointer<QScreen> screen_;
  QMetaObject::Connection areaChanged_;
  QMetaObject::Connection sizeChanged_;
  bool fitting_ = false;
  bool fitPending_ = false;
};

}  // namespace

void centreOnScreen(QWidget& window) {
  const QRect area = availableArea(window);
  if (area.isEmpty()) return;
  const QMargins frame = frameOf(window);
  QRect outer(QPoint(), window.size().grownBy(frame));
  outer.moveCenter(area.center());
  window.move(outer.topLeft());
  moveInside(window, area, outer.size());
}

void keepOnScreen(QWidget& window, FitToRoom fit) {
  window.installEventFilter(new KeepOnScreen(window, std::move(fit)));
}

void fitOnScreen(QWidget& window) {
  for (QObject* child : window.children()) {
    if (child->objectName() == kFitterName) {
      if (auto* fitter = dynamic_cast<KeepOnScreen*>(child)) fitter->fitNow();
    }
  }
}

}  // namespace kelvo
