#include "ui/owner_focus_gate.hpp"

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

namespace kelvo {

OwnerFocusGate::OwnerFocusGate(QWidget& window, const platform::Clock& monotonic,
                               const platform::AgentInputRecord* agentInput)
    : QObject(&window), window_(window), monotonic_(monotonic), agentInput_(agentInput) {
  window_.installEventFilter(this);
  watchHandle();
}

bool OwnerFocusGate::mayAnswer() const {
  return ownerHasKeyboard_ && monotonic_.now() - ownerSince_ >= kHold;
}

bool OwnerFocusGate::byProgram() const {
  return agentInput_ != nullptr && agentInput_->isRecent();
}

void OwnerFocusGate::ownerArrived() {
  if (ownerHasKeyboard_) return;
  ownerHasKeyboard_ = true;
  ownerSince_ = monotonic_.now();
}

bool OwnerFocusGate::dropsKey(int key) const {
  if (!ownerHasKeyboard_) return true;
  if (mayAnswer()) return false;
  // These answer from anywhere in the window; Tab and Space act on the control the owner moved to.
  return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

// The native window exists once the widget is shown (or its id asked for); key and mouse events
// reach it before any widget of the window.
void OwnerFocusGate::watchHandle() {
  QWindow* handle = window_.windowHandle();
  if (handle == handle_.data()) return;
  if (handle_) handle_->removeEventFilter(this);
  handle_ = handle;
  if (handle_) handle_->installEventFilter(this);
}

bool OwnerFocusGate::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &window_) {
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::WinIdChange:
        watchHandle();
        break;
      case QEvent::WindowActivate:
        if (byProgram()) {
          ownerHasKeyboard_ = false;
        } else {
          ownerArrived();
        }
        break;
      case QEvent::WindowDeactivate:
        ownerHasKeyboard_ = false;
        break;
      default:
        break;
    }
    return false;
  }
  if (watched != handle_.data()) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      if (!byProgram()) ownerArrived();
      return false;
    case QEvent::KeyPress:
      return dropsKey(static_cast<QKeyEvent*>(event)->key());
    case QEvent::KeyRelease:
      return !ownerHasKeyboard_;
    default:
      return false;
  }
}

}  // namespace kelvo
