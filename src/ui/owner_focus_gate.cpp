#include "ui/owner_focus_gate.hpp"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>
#include <utility>

namespace kelvo {

OwnerFocusGate::OwnerFocusGate(QWidget& window, AnswerHold& hold,
                               const platform::AgentInputRecord* agentInput,
                               std::function<void(bool held)> keysHeld)
    : QObject(&window),
      window_(window),
      hold_(hold),
      agentInput_(agentInput),
      keysHeld_(std::move(keysHeld)) {
  window_.installEventFilter(this);
  watchHandle();
  restart();
}

bool OwnerFocusGate::mayAnswer() const {
  return ownerClicked_ && window_.isActiveWindow();
}

bool OwnerFocusGate::admitsShortcut() {
  if (mayAnswer()) return true;
  if (keysHeld_) keysHeld_(true);
  return false;
}

void OwnerFocusGate::restart() {
  ownerClicked_ = false;
}

bool OwnerFocusGate::byProgram() const {
  return agentInput_ != nullptr && agentInput_->isRecent();
}

void OwnerFocusGate::pressed(const QMouseEvent& press) {
  // A click the hold does not count was most likely meant for a window that was there before.
  if (ownerClicked_ || byProgram() || !hold_.pressCounts(press)) return;
  ownerClicked_ = true;
  if (keysHeld_) keysHeld_(false);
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
        ownerClicked_ = false;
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
    case QEvent::KeyPress:
      if (ownerClicked_) return false;
      if (keysHeld_) keysHeld_(true);
      return true;
    case QEvent::KeyRelease:
      return !ownerClicked_;
    default:
      return false;
  }
}

}  // namespace kelvo
