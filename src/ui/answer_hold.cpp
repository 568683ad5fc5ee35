#include "ui/answer_hold.hpp"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>
#include <utility>

namespace kelvo {

AnswerHold::AnswerHold(QWidget& window, platform::Workspace& workspace,
                       const platform::Clock& monotonic, std::function<void()> refused)
    : QObject(&window),
      window_(window),
      workspace_(workspace),
      monotonic_(monotonic),
      refused_(std::move(refused)),
      restartedAt_(monotonic.now()) {
  window_.installEventFilter(this);
  watchHandle();
  if (window_.isVisible()) follow();
}

AnswerHold::~AnswerHold() {
  forget();
}

AnswerHold& AnswerHold::of(QWidget& window, platform::Workspace& workspace,
                           const platform::Clock& monotonic, std::function<void()> refused) {
  for (QObject* child : window.children()) {
    if (auto* hold = dynamic_cast<AnswerHold*>(child)) {
      if (refused) hold->refused_ = std::move(refused);
      return *hold;
    }
  }
  return *new AnswerHold(window, workspace, monotonic, std::move(refused));
}

void AnswerHold::guard(QWidget& control, std::function<bool()> holds) {
  guarded_.insert_or_assign(&control, std::move(holds));
  QObject::connect(&control, &QObject::destroyed, this,
                   [this](QObject* gone) { guarded_.erase(gone); });
}

void AnswerHold::restart() {
  restartedAt_ = monotonic_.now();
}

bool AnswerHold::whollyVisibleForHold(std::optional<std::uint64_t> pressedAt) {
  follow();
  if (followed_ == 0) return false;
  const auto since = workspace_.visibility(followed_, true).since;
  auto at = monotonic_.now();
  if (pressedAt) {
    // A press the main thread takes late is judged when it was made, by the server's clock. A
    // stamp older than any late press (of another clock), or no server clock: judged now.
    constexpr std::chrono::milliseconds kBelievedAge{10'000};
    if (const auto made =
            workspace_.serverStampOn(followed_, static_cast<std::uint32_t>(*pressedAt))) {
      if (*made <= at && at - *made <= kBelievedAge) at = *made;
    }
  }
  return since && at - *since >= kHold && at - restartedAt_ >= kHold;
}

bool AnswerHold::admits() {
  if (whollyVisibleForHold()) return true;
  if (refused_) refused_();
  return false;
}

bool AnswerHold::pressCounts(const QMouseEvent& event) {
  const std::uint64_t at = event.timestamp();
  // Each filter of the window asks of the same press, and a double click's press and its
  // double-click event carry one time stamp: each press is judged once.
  if (lastPress_ && lastPress_->at == at &&
      (lastPress_->event == &event || event.type() == QEvent::MouseButtonDblClick)) {
    return lastPress_->counts;
  }
  // The second press of a double click whose first did not count is the same gesture.
  const auto interval = static_cast<std::uint64_t>(QApplication::doubleClickInterval());
  const bool sequel =
      refusedPressAt_ && at >= *refusedPressAt_ && at - *refusedPressAt_ <= interval;
  const bool counts = !sequel && whollyVisibleForHold(at);
  lastPress_ = Judged{&event, at, counts};
  if (!counts) {
    refusedPressAt_ = at;
    if (refused_) refused_();
  }
  return counts;
}

bool AnswerHold::isGuarded(const QMouseEvent& event) const {
  for (QWidget* widget = window_.childAt(window_.mapFromGlobal(event.globalPosition().toPoint()));
       widget != nullptr && widget != &window_; widget = widget->parentWidget()) {
    const auto found = guarded_.find(widget);
    if (found != guarded_.end()) return !found->second || found->second();
  }
  return false;
}

void AnswerHold::follow() {
  const auto id = static_cast<std::uint64_t>(window_.internalWinId());
  if (id == followed_) return;
  forget();
  followed_ = id;
  // The window's time counts from when it shows whole.
  if (followed_ != 0) workspace_.followVisibility(followed_, monotonic_);
}

void AnswerHold::forget() {
  if (followed_ != 0) workspace_.forgetVisibility(followed_);
  followed_ = 0;
}

void filterNativeWindow(QWidget& window, QPointer<QWindow>& handle, QObject& filter) {
  QWindow* now = window.windowHandle();
  if (now == handle.data()) return;
  if (handle) handle->removeEventFilter(&filter);
  handle = now;
  if (handle) handle->installEventFilter(&filter);
}

// Presses reach the native window before any widget of the window.
void AnswerHold::watchHandle() {
  filterNativeWindow(window_, handle_, *this);
}

bool AnswerHold::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &window_) {
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::WinIdChange:
        watchHandle();
        follow();
        break;
      case QEvent::Hide:
        forget();
        break;
      default:
        break;
    }
    return false;
  }
  if (watched != handle_.data()) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      const auto& press = static_cast<const QMouseEvent&>(*event);
      if (!isGuarded(press) || pressCounts(press)) return false;
      // Dropped with its release: the control never goes down.
      dropRelease_ = true;
      return true;
    }
    case QEvent::MouseButtonRelease:
      if (!dropRelease_) return false;
      dropRelease_ = false;
      return true;
    default:
      return false;
  }
}

}  // namespace kelvo
