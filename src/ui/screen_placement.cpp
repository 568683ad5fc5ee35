#include "ui/screen_placement.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "platform/agent_input_record.hpp"
#include "platform/workspace.hpp"

namespace kelvo {
namespace {

const QString kFitterName = QStringLiteral("keepOnScreen");

QRect availableArea(const QWidget& window) {
  const QScreen* screen = window.screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect();
}

platform::Workspace*& frameSource() {
  static platform::Workspace* workspace = nullptr;
  return workspace;
}

// How long a move waits for the owner's press being told before it is judged again.
constexpr std::chrono::milliseconds kJudgeAgain{10};
// How often, from one show or placing to the next, a window goes back to where the program put it
// before the window manager's place is taken: one that insists is not fought.
constexpr int kMostReturns = 3;
// The places a window was asked to take that a late answer of the window manager is known by.
constexpr std::size_t kMostAsked = 8;

// The frame the window manager said a window would get, kept on the window.
constexpr const char* kAskedFrame = "kelvoAskedFrame";

// The frame of the program's last window the window manager framed, or the one it said it would
// give: the best guess for a window it has not framed yet. None before the first.
std::optional<QMargins>& lastFrame() {
  static std::optional<QMargins> frame;
  return frame;
}

// The frame Qt reads around the mapped `window`; none where it reads none, or margins that come out
// negative (a frame that has not caught up with a new size of the window; one that has not caught
// up with a smaller size reads as many pixels too many, which noteFrame's times leave out).
std::optional<QMargins> readFrame(const QWidget& window) {
  if (!window.testAttribute(Qt::WA_Mapped)) return std::nullopt;
  const QRect inner = window.geometry();
  const QRect outer = window.frameGeometry();
  const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                       outer.right() - inner.right(), outer.bottom() - inner.bottom());
  if (frame.isNull() || frame.left() < 0 || frame.top() < 0 || frame.right() < 0 ||
      frame.bottom() < 0) {
    return std::nullopt;
  }
  return frame;
}

// The frame read around `window` while it stood still (see KeepOnScreen::noteFrame); none.
std::optional<QMargins> stillFrameOf(QWidget& window);

// The window manager's frame around `window`, or the best guess of it before it is framed. None
// for frameless windows and pop-ups.
QMargins frameOf(QWidget& window) {
  const Qt::WindowType type = window.windowType();
  if (window.windowFlags().testFlag(Qt::FramelessWindowHint) || type == Qt::Popup ||
      type == Qt::ToolTip || type == Qt::SplashScreen) {
    return {};
  }
  // Read while the window stood still: Qt's reading holds only then (and for a window framed and
  // mapped), not while its frame catches up with a new size.
  if (const auto still = stillFrameOf(window)) return *still;
  if (window.testAttribute(Qt::WA_Mapped)) {
    if (const auto read = readFrame(window)) {
      lastFrame() = *read;
      return *read;
    }
    // None ever read: a window manager that draws no frame.
    return lastFrame().value_or(QMargins());
  }
  // Not framed yet: each window asks the window manager once what frame it will get, since one
  // window's frame is not another's (a resizable window gets a handle along its bottom that a
  // fixed one lacks). A window manager that never answers costs the wait once: later windows
  // take the last frame.
  static bool unanswered = false;
  const QVariant asked = window.property(kAskedFrame);
  if (asked.isValid()) return asked.value<QMargins>();
  if (frameSource() != nullptr && !unanswered) {
    if (auto extents = frameSource()->frameExtents(static_cast<std::uint64_t>(window.winId()))) {
      const QMargins frame(extents->left, extents->top, extents->right, extents->bottom);
      window.setProperty(kAskedFrame, QVariant::fromValue(frame));
      if (!lastFrame()) lastFrame() = frame;
      return frame;
    }
    unanswered = true;
  }
  return lastFrame().value_or(QMargins());
}

// Runs the layouts of `widget` and of everything in it, innermost first: a change deep inside (a
// line hidden) reaches the window's size now, not a posted event for each level later.
void settleLayouts(QWidget& widget) {
  for (QObject* child : widget.children()) {
    if (auto* inner = qobject_cast<QWidget*>(child); inner != nullptr && !inner->isWindow()) {
      settleLayouts(*inner);
    }
  }
  if (QLayout* layout = widget.layout()) layout->activate();
}

// The size the window shows at: its layout's, though the layout has not been run yet for content
// given since (a hidden window's layout waits for its show).
QSize laidOutSize(QWidget& window) {
  settleLayouts(window);
  const QSize size = window.size();
  if (!size.isEmpty()) return size;
  return window.sizeHint().expandedTo(window.minimumSize()).boundedTo(window.maximumSize());
}

QSize roomIn(const QRect& area, const QMargins& frame) {
  return (area.size() - QSize(frame.left() + frame.right(), frame.top() + frame.bottom()))
      .expandedTo(QSize(0, 0));
}

// The least move that brings the frame of `outer` size around the window, with `frame` its
// margins, inside `area`, its top-left corner first. The window is placed by its client area,
// which is where it is on the screen whether or not the window manager has framed it yet (the
// X window asks for a static gravity: the frame goes around the client where it is).
void moveInside(QWidget& window, const QRect& area, const QSize& outer, const QMargins& frame) {
  if (area.isEmpty()) return;
  window.winId();  // the native window: from here on a move places the client area
  const QPoint offset(frame.left(), frame.top());
  const QRect client = window.geometry();
  const QPoint at = client.topLeft() - offset;
  const int x = std::max(area.left(), std::min(at.x(), area.right() + 1 - outer.width()));
  const int y = std::max(area.top(), std::min(at.y(), area.bottom() + 1 - outer.height()));
  if (x == at.x() && y == at.y()) return;
  // QWidget::move places the client less what Qt knows of the frame, which may be nothing yet.
  window.move(QPoint(x, y) + offset - (client.topLeft() - window.pos()));
}

// The client area's top-left corner of `window`, in root coordinates.
QPoint clientAt(const QWidget& window) {
  return window.geometry().topLeft();
}

// Where the window manager last said the client area of the mapped `window` is: the program's
// ask of it may not have been carried out (a window manager may keep its own place for a window
// just mapped), nor yet answered.
QPoint shownAt(const QWidget& window) {
  const QWindow* handle = window.windowHandle();
  if (handle == nullptr || !window.testAttribute(Qt::WA_Mapped)) return clientAt(window);
  return handle->geometry().topLeft();
}

// Moves `window` so that its client area's top-left corner is at `at`: asked again of the window
// manager when the program had asked it before and it is shown elsewhere.
void moveClientTo(QWidget& window, QPoint at) {
  if (clientAt(window) == at) {
    if (QWindow* handle = window.windowHandle(); handle != nullptr && shownAt(window) != at) {
      handle->setPosition(at);
    }
    return;
  }
  // QWidget::move places the client less what Qt knows of the frame, which may be nothing yet.
  window.move(at - (clientAt(window) - window.pos()));
}

// Keeps its window inside the available area of its screen (see keepOnScreen).
class KeepOnScreen final : public QObject {
 public:
  KeepOnScreen(QWidget& window, FitToRoom fit, Growth growth)
      : QObject(&window), window_(window), fit_(std::move(fit)), growth_(growth) {
    setObjectName(kFitterName);
  }

  // Since it was last shown, the owner has dragged the window elsewhere.
  bool movedByOwner() const { return movedByOwner_; }
  // The frame read around the window as the window manager showed or moved it, at a size it had
  // framed; none before.
  const std::optional<QMargins>& stillFrame() const { return stillFrame_; }
  // Placed anew by the program (centred, or clear of its other windows): the window manager's
  // late answers to what was asked before are undone as often as at its show.
  void placedAnew() { returns_ = 0; }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // Mapped (again): the window manager has framed and placed the window by now, and says so
    // with no move when it framed the window where it stood.
    if (watched == handle_ && event->type() == QEvent::Expose) {
      const bool exposed = handle_->isExposed();
      if (exposed && !std::exchange(exposed_, true)) {
        noteFrame();
        fitLater();
      }
      if (!exposed) exposed_ = false;
      return false;
    }
    if (watched != &window_) return false;
    switch (event->type()) {
      case QEvent::Show:
        watchScreen();
        returns_ = 0;
        shownAtPlace_ = false;
        askedPlaces_.clear();
        place_.reset();
        if (placed()) place_ = clientAt(window_);
        fitNow();
        break;
      case QEvent::Hide:
        movedByOwner_ = false;
        exposed_ = false;
        shownAtPlace_ = false;
        break;
      case QEvent::Resize: {
        const auto& resize = static_cast<const QResizeEvent&>(*event);
        // The content's own change of a shown window: by the window manager's account, only the
        // owner resizes a window.
        const bool byContent = growth_ == Growth::upward && window_.testAttribute(Qt::WA_Mapped) &&
                               !event->spontaneous();
        if (byContent) keepBottom(resize.oldSize().height());
        // A size this fitting asked for is not the one to come back to.
        if (asked_ && *asked_ == window_.size()) {
          asked_.reset();
        } else if (!fitting_ && !byContent) {
          wanted_ = window_.size();
        }
        fitNow();
        // The window manager's answer to a size: it tells the place it shows the window at too.
        if (event->spontaneous() && window_.testAttribute(Qt::WA_Mapped)) fitLater();
        break;
      }
      case QEvent::Move:
        if (event->spontaneous()) {
          noteFrame();
          movedByOthers();
        } else {
          // The program's own move: the window's place from now, asked of the window manager.
          place_ = clientAt(window_);
          if (askedPlaces_.size() >= kMostAsked) askedPlaces_.erase(askedPlaces_.begin());
          askedPlaces_.push_back(*place_);
          fitNow();
        }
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
      // A window the program has not placed yet is placed by the window manager, beside the
      // program's other windows; it is moved inside once the window manager has placed it.
      if (placed()) moveInside(window_, area, size.grownBy(frame_), frame_);
    }
    fitting_ = false;
  }

 private:
  bool placed() const {
    return window_.testAttribute(Qt::WA_Moved) || window_.testAttribute(Qt::WA_Mapped);
  }

  // A move the program did not make: the owner's drag only while the owner's own press on the
  // window (its title bar, say) is held; any other (the window manager placing the window, its
  // late answer to an earlier ask, an agent's press or a button held elsewhere meanwhile) is
  // judged as the window manager's.
  void movedByOthers() {
    const platform::OwnerPress press =
        window_.testAttribute(Qt::WA_Mapped) ? ownerPress() : platform::OwnerPress::none;
    if (press == platform::OwnerPress::held) {
      movedByOwner_ = true;
      place_ = clientAt(window_);
      shownAtPlace_ = true;
      return;
    }
    if (press == platform::OwnerPress::judging) {
      judgeLater();
      return;
    }
    judgePlace();
  }

  // Where the window manager shows the window, against where the program put it: until the window
  // has shown there, elsewhere is the window manager's own placement, and at a place the program
  // asked before, its late answer to that ask; the window goes back to its place (a few times at
  // most: a window manager that insists is not fought). Any other place is the window's from now.
  // Fitted inside in any case.
  void judgePlace() {
    const QPoint at = shownAt(window_);
    if (place_ && at != *place_ && returns_ < kMostReturns &&
        (!shownAtPlace_ ||
         std::find(askedPlaces_.begin(), askedPlaces_.end(), at) != askedPlaces_.end())) {
      ++returns_;
      const QPoint back = *place_;
      moveClientTo(window_, back);
      return;
    }
    if (!place_ || at != *place_ || exposed_) shownAtPlace_ = true;
    fitNow();
    place_ = clientAt(window_);
  }

  // The window manager has shown or moved the window, not resized it: its frame fits it now.
  void noteFrame() {
    if (const auto read = readFrame(window_)) {
      stillFrame_ = read;
      lastFrame() = read;
    }
  }

  platform::OwnerPress ownerPress() const {
    platform::Workspace* workspace = frameSource();
    const WId id = window_.internalWinId();
    if (workspace == nullptr || id == 0) return platform::OwnerPress::none;
    return workspace->ownerPressOn(static_cast<std::uint64_t>(id));
  }

  // Once the owner's press is told; the window may have moved again by then.
  void judgeLater() {
    if (std::exchange(judgePending_, true)) return;
    QTimer::singleShot(kJudgeAgain, this, [this] {
      judgePending_ = false;
      if (window_.isVisible() && window_.testAttribute(Qt::WA_Mapped)) movedByOthers();
    });
  }

  // Follows the available area of the screen the window is on, and the window to another screen.
  void watchScreen() {
    QWindow* handle = window_.windowHandle();
    if (handle == nullptr) return;
    if (handle != handle_) {
      handle_ = handle;
      handle->installEventFilter(this);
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

  // Moves the window by as much as it grew from `oldHeight` upward (or shrank, downward).
  void keepBottom(int oldHeight) {
    if (oldHeight <= 0) return;
    const int grown = window_.height() - oldHeight;
    if (grown != 0) window_.move(window_.pos() - QPoint(0, grown));
  }

  // Once the screen's changes that come together have all arrived; once mapped, where the
  // window manager put the window is judged as its move would be.
  void fitLater() {
    if (std::exchange(fitPending_, true)) return;
    QTimer::singleShot(0, this, [this] {
      fitPending_ = false;
      if (window_.isVisible()) movedByOthers();
    });
  }

  QWidget& window_;
  FitToRoom fit_;
  Growth growth_;
  QSize wanted_;                // the size to come back to: the last one not set by the fitting
  std::optional<QSize> asked_;  // the size the fitting set, until the window has it
  QMargins frame_;              // the frame the last fitting counted with
  std::optional<QMargins> stillFrame_;  // see stillFrame()
  QPointer<QWindow> handle_;
  QPointer<QScreen> screen_;
  QMetaObject::Connection areaChanged_;
  QMetaObject::Connection sizeChanged_;
  // Where the program put the client area last, and whether the window has shown there since
  // (mapped and exposed); how often it went back there since it was shown.
  std::optional<QPoint> place_;
  std::vector<QPoint> askedPlaces_;  // the places asked since it was shown, oldest first
  bool shownAtPlace_ = false;
  int returns_ = 0;
  bool fitting_ = false;
  bool fitPending_ = false;
  bool judgePending_ = false;
  bool exposed_ = false;       // mapped and exposed since it was last shown
  bool movedByOwner_ = false;  // dragged by the owner since it was last shown
};

KeepOnScreen* fitterOf(QWidget& window) {
  for (QObject* child : window.children()) {
    if (child->objectName() == kFitterName) {
      if (auto* fitter = dynamic_cast<KeepOnScreen*>(child)) return fitter;
    }
  }
  return nullptr;
}

std::optional<QMargins> stillFrameOf(QWidget& window) {
  const KeepOnScreen* fitter = fitterOf(window);
  return fitter != nullptr ? fitter->stillFrame() : std::nullopt;
}

}  // namespace

void askFramesOf(platform::Workspace* workspace, const platform::AgentInputRecord* agents) {
  if (frameSource() != nullptr) frameSource()->followOwnerPresses(nullptr);
  frameSource() = workspace;
  if (workspace != nullptr && agents != nullptr) workspace->followOwnerPresses(agents);
}

void centreOnScreen(QWidget& window) {
  const QRect area = availableArea(window);
  if (area.isEmpty()) return;
  if (const auto* fitter = fitterOf(window); fitter && fitter->movedByOwner()) return;
  window.winId();  // the native window: from here on a move places the client area
  const QMargins frame = frameOf(window);
  QRect outer(QPoint(), laidOutSize(window).grownBy(frame));
  outer.moveCenter(area.center());
  const QRect client = window.geometry();
  window.move(outer.topLeft() + QPoint(frame.left(), frame.top()) -
              (client.topLeft() - window.pos()));
  moveInside(window, area, outer.size(), frame);
  if (auto* fitter = fitterOf(window)) fitter->placedAnew();
}

void placeClearOf(QWidget& window, const std::vector<const QWidget*>& others) {
  std::vector<QRect> taken;
  for (const QWidget* other : others) {
    if (other != &window && other->isVisible() && !other->isMinimized()) {
      taken.push_back(other->frameGeometry());
    }
  }
  const QRect area = availableArea(window);
  if (area.isEmpty()) return;
  window.winId();  // the native window: from here on a move places the client area
  const QMargins frame = frameOf(window);
  // No larger than the area: a window that is larger is made smaller to fit it once shown.
  const QSize outer = laidOutSize(window).grownBy(frame).boundedTo(area.size());
  // How much of the others a place covers: none is best, else the least.
  const auto covered = [&](const QRect& place) {
    qint64 sum = 0;
    for (const QRect& other : taken) {
      const QRect both = other.intersected(place);
      if (!both.isEmpty()) sum += qint64(both.width()) * both.height();
    }
    return sum;
  };
  const int right = area.right() + 1 - outer.width(), bottom = area.bottom() + 1 - outer.height();
  QRect centred(QPoint(), outer);
  centred.moveCenter(area.center());
  std::vector<QPoint> places{centred.topLeft()};
  for (const QRect& other : taken) {
    const int x = std::clamp(other.left(), area.left(), std::max(area.left(), right));
    const int y = std::clamp(other.top(), area.top(), std::max(area.top(), bottom));
    places.insert(places.end(),
                  {QPoint(other.right() + 1, y), QPoint(other.left() - outer.width(), y),
                   QPoint(x, other.bottom() + 1), QPoint(x, other.top() - outer.height())});
  }
  // Not the top-left corner, where a window manager puts every window it does not place.
  places.insert(places.end(),
                {QPoint(right, area.top()), QPoint(area.left(), bottom), QPoint(right, bottom)});
  std::optional<QPoint> best;
  qint64 least = 0;
  for (const QPoint& at : places) {
    const QRect place(at, outer);
    if (!area.contains(place)) continue;
    const qint64 cover = covered(place);
    if (!best || cover < least) {
      best = at;
      least = cover;
    }
  }
  if (!best) return;
  const QRect client = window.geometry();
  window.move(*best + QPoint(frame.left(), frame.top()) - (client.topLeft() - window.pos()));
  if (auto* fitter = fitterOf(window)) fitter->placedAnew();
}

void keepOnScreen(QWidget& window, FitToRoom fit, Growth growth) {
  window.installEventFilter(new KeepOnScreen(window, std::move(fit), growth));
}

void fitOnScreen(QWidget& window) {
  if (auto* fitter = fitterOf(window)) fitter->fitNow();
}

}  // namespace kelvo
