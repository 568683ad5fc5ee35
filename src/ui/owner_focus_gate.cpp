#include "ui/owner_focus_gate.hpp"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>
#include <set>
#include <utility>

namespace kelvo {

OwnerFocusGate::OwnerFocusGate(QWidget& window, AnswerHold& hold, Keys keys,
                               std::function<void(bool held)> keysHeld)
    : QObject(&window), window_(window), hold_(hold), keys_(keys), keysHeld_(std::move(keysHeld)) {
  window_.installEventFilter(this);
  watchHandle();
  restart();
  QObject::connect(qApp, &QApplication::focusChanged, this,
                   [this](QWidget*, QWidget* now) { focusMoved(now); });
}

OwnerFocusGate& OwnerFocusGate::of(QWidget& window, AnswerHold& hold, Keys keys,
                                   std::function<void(bool held)> keysHeld) {
  for (QObject* child : window.children()) {
    if (auto* gate = dynamic_cast<OwnerFocusGate*>(child)) {
      if (keysHeld) gate->keysHeld_ = std::move(keysHeld);
      return *gate;
    }
  }
  return *new OwnerFocusGate(window, hold, keys, std::move(keysHeld));
}

bool OwnerFocusGate::mayAnswer() const {
  return ownerClickedAt_.has_value() && window_.isActiveWindow();
}

bool OwnerFocusGate::admitsShortcut() {
  if (mayAnswer()) return true;
  if (keysHeld_) keysHeld_(true);
  return false;
}

void OwnerFocusGate::restart() {
  ownerClickedAt_.reset();
  keysOn_.clear();
}

void OwnerFocusGate::pressed(const QMouseEvent& press) {
  // A click the hold does not count was most likely meant for a window that was there before.
  if (!hold_.clickCounts(press)) return;
  const bool opens = !ownerClickedAt_.has_value();
  ownerClickedAt_ = hold_.clock().now();
  keysOn_ =
      hold_.guardedAt(window_.childAt(window_.mapFromGlobal(press.globalPosition().toPoint())));
  keysOnAt_ = *ownerClickedAt_;
  ownerPressing_ = true;
  if (opens && keysHeld_) keysHeld_(false);
}

void OwnerFocusGate::focusMoved(QWidget* now) {
  if (now == nullptr || now->window() != &window_) return;
  QWidget* control = hold_.guardedAt(now);
  if (std::exchange(ownerTabbing_, false)) {
    keysOn_ = ownerClickedAt_ ? control : nullptr;
    keysOnAt_ = hold_.clock().now();
    return;
  }
  // The owner's press focuses what it was on.
  if (ownerPressing_ && control == keysOn_) return;
  keysOn_.clear();
  if (control == nullptr || !hold_.grants(*control)) return;
  // Handed to a control that grants by the program or the window manager: not where the owner's
  // keys go. Taken off once Qt has finished moving it.
  QMetaObject::invokeMethod(
      this,
      [this, focused = QPointer<QWidget>(now)] {
        if (focused && focused->hasFocus() && hold_.guardedAt(focused) != keysOn_) {
          focused->clearFocus();
        }
      },
      Qt::QueuedConnection);
}

// Whether a key pressed now waits for the owner's click.
bool OwnerFocusGate::holdsKeys() {
  QWidget* control = hold_.guardedAt(window_.focusWidget());
  if (control != nullptr && !hold_.grants(*control)) control = nullptr;
  if (control == nullptr) return keys_ == Keys::all && !ownerClickedAt_;
  if (control != keysOn_.data()) return true;
  // The owner put the keys there after the control took its present meaning: a key meant for
  // what it was before does not reach it.
  const auto since = hold_.shownSince(*control);
  return !since || keysOnAt_ <= *since;
}

// The native window exists once the widget is shown (or its id asked for); key and mouse events
// reach it before any widget of the window.
void OwnerFocusGate::watchHandle() {
  filterNativeWindow(window_, handle_, *this);
}

bool OwnerFocusGate::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &window_) {
    switch (event->type()) {
      case QEvent::Show:
        watchHandle();
        restart();
        break;
      case QEvent::WinIdChange:
        watchHandle();
        break;
      case QEvent::WindowDeactivate:
        restart();
        break;
      default:
        break;
    }
    return false;
  }
  if (watched != handle_.data()) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      pressed(static_cast<const QMouseEvent&>(*event));
      return false;
    case QEvent::MouseButtonRelease:
      ownerPressing_ = false;
      return false;
    case QEvent::KeyPress: {
      const auto& key = static_cast<const QKeyEvent&>(*event);
      if (!holdsKeys()) {
        ownerTabbing_ = key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab;
        return false;
      }
      held_.insert(key.key());
      if (keysHeld_) keysHeld_(true);
      return true;
    }
    case QEvent::KeyRelease: {
      ownerTabbing_ = false;
      // The release of a key whose press was dropped goes with it.
      const auto& key = static_cast<const QKeyEvent&>(*event);
      return held_.erase(key.key()) > 0 || (keys_ == Keys::all && !ownerClickedAt_);
    }
    default:
      return false;
  }
}

}  // namespace kelvo
