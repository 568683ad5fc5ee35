#include "ui/owner_focus_gate.hpp"

#include <QEvent>
#include <QWidget>
#include <QWindow>
#include <utility>

namespace kelvo {

OwnerFocusGate::OwnerFocusGate(QWidget& window, const platform::Clock& monotonic,
                               const platform::AgentInputRecord* agentInput,
                               std::function<void(bool held)> keysHeld)
    : QObject(&window),
      window_(window),
      monotonic_(monotonic),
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
  shownSince_ = monotonic_.now();
}

bool OwnerFocusGate::byProgram() const {
  return agentInput_ != nullptr && agentInput_->isRecent();
}

void OwnerFocusGate::pressed() {
  // A click within the hold was most likely meant for the window that was there before.
  if (ownerClicked_ || byProgram() || monotonic_.now() - shownSince_ < kHold) return;
  ownerClicked_ = true;
  if (keysHeld_) keysHeld_(false);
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
      pressed();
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
