#include "ui/owner_focus_gate.hpp"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>
#include <set>
#include <utility>

namespace kelvo {

OwnerFocusGate::OwnerFocusGate(QWidget& window, AnswerHold& hold,
                               const platform::AgentInputRecord* agentInput, Keys keys,
                               std::function<void(bool held)> keysHeld)
    : QObject(&window),
      window_(window),
      hold_(hold),
      agentInput_(agentInput),
      keys_(keys),
      keysHeld_(std::move(keysHeld)) {
  window_.installEventFilter(this);
  watchHandle();
  restart();
}

OwnerFocusGate& OwnerFocusGate::of(QWidget& window, AnswerHold& hold,
                                   const platform::AgentInputRecord* agentInput, Keys keys,
                                   std::function<void(bool held)> keysHeld) {
  for (QObject* child : window.children()) {
    if (auto* gate = dynamic_cast<OwnerFocusGate*>(child)) {
      if (keysHeld) gate->keysHeld_ = std::move(keysHeld);
      return *gate;
    }
  }
  return *new OwnerFocusGate(window, hold, agentInput, keys, std::move(keysHeld));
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
}

bool OwnerFocusGate::byProgram() const {
  return agentInput_ != nullptr && agentInput_->isRecent();
}

void OwnerFocusGate::pressed(const QMouseEvent& press) {
  // A click the hold does not count was most likely meant for a window that was there before.
  if (byProgram() || !hold_.clickCounts(press)) return;
  const bool opens = !ownerClickedAt_.has_value();
  ownerClickedAt_ = hold_.clock().now();
  if (opens && keysHeld_) keysHeld_(false);
}

// Whether a key pressed now waits for the owner's click.
bool OwnerFocusGate::holdsKeys() {
  QWidget* control = hold_.guardedAt(window_.focusWidget());
  if (control != nullptr && !hold_.grants(*control)) control = nullptr;
  if (control == nullptr) return keys_ == Keys::all && !ownerClickedAt_;
  // The owner clicked in the window after the control took its present meaning: a key meant for
  // what it was before does not reach it.
  const auto since = hold_.shownSince(*control);
  return !ownerClickedAt_ || !since || *ownerClickedAt_ <= *since;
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
    case QEvent::KeyPress: {
      const auto& key = static_cast<const QKeyEvent&>(*event);
      if (!holdsKeys()) return false;
      held_.insert(key.key());
      if (keysHeld_) keysHeld_(true);
      return true;
    }
    case QEvent::KeyRelease: {
      // The release of a key whose press was dropped goes with it.
      const auto& key = static_cast<const QKeyEvent&>(*event);
      return held_.erase(key.key()) > 0 || (keys_ == Keys::all && !ownerClickedAt_);
    }
    default:
      return false;
  }
}

}  // namespace kelvo
