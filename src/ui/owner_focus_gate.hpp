#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>

#include "platform/agent_input_record.hpp"
#include "platform/clock.hpp"

class QWidget;
class QWindow;

namespace kelvo {

// Lets keys act in one of this program's windows that answer the owner (the consent window, the
// question panels) only when the owner's own hand gave the window the keyboard: a click in it,
// or the window manager's focus keys while this program posts no input for an agent.
//
// The window takes the focus without the owner when the program's own acts for an agent move it
// there (a key chord that cycles windows, an activation): focus that arrives while such an act is
// under way or settling (`AgentInputRecord::isRecent`) gives the window no keys at all until the
// owner clicks in it. Once the owner's focus has arrived, the keys that answer from anywhere in
// the window (Return, Enter, Escape) still do nothing for kHold, counted from that moment: a key
// the owner meant for the window left a moment ago is not an answer. Tab and Space, which act on
// the control the owner moved to, work at once.
//
// Window-wide shortcuts (QShortcut) do not pass the window's own key events: a window asks
// mayAnswer() before it acts on one. Main thread only; the gate is a child of the window.
class OwnerFocusGate final : public QObject {
 public:
  static constexpr std::chrono::milliseconds kHold{1000};

  // Watches `window`, a top-level widget, from now on. `monotonic` and `agentInput` must outlive
  // the window; without a record, no focus is the program's own.
  OwnerFocusGate(QWidget& window, const platform::Clock& monotonic,
                 const platform::AgentInputRecord* agentInput);

  // The owner gave the window the keyboard, at least kHold ago, and it still has it.
  bool mayAnswer() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool byProgram() const;
  void ownerArrived();
  // Whether a key press in the window is to be dropped now.
  bool dropsKey(int key) const;
  void watchHandle();

  QWidget& window_;
  const platform::Clock& monotonic_;
  const platform::AgentInputRecord* agentInput_;
  QPointer<QWindow> handle_;
  bool ownerHasKeyboard_ = false;
  platform::Duration ownerSince_{};
};

}  // namespace kelvo
