#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

#include "platform/agent_input_record.hpp"
#include "ui/answer_hold.hpp"

class QMouseEvent;
class QWidget;
class QWindow;

namespace kelvo {

// Lets keys act in one of this program's windows that answer the owner (the consent window, the
// question panels) only after the owner's own click inside it that counts under the window's
// answer hold (AnswerHold::pressCounts), and not while this program acts for an agent
// (`AgentInputRecord::isRecent`). Until then every key press and release there is dropped, Return,
// Escape, Space, Tab and arrows alike. `keysHeld` hears of it, so that the window can say how to
// answer: true at each dropped press, false once the owner's click opens the window to keys.
//
// Focus alone never opens the window to keys, however it arrived: the window manager's fall-back
// when the owner's focused window goes, a key chord that cycles windows (the owner's own
// included), any client's activation, a click the hold does not count. Once the window loses the
// focus, the owner's click is needed again. Mouse clicks on the window's controls, and accessible
// actions, are the window's own business: the gate holds keys only.
//
// Window-wide shortcuts (QShortcut) are matched before the window sees its key events: a window
// asks admitsShortcut() before it acts on one. Main thread only; the gate is a child of the
// window.
class OwnerFocusGate final : public QObject {
 public:
  // Watches `window`, a top-level widget, from now on. `hold` is the window's, and `agentInput`
  // must outlive the window; without a record, no click is the program's own.
  OwnerFocusGate(QWidget& window, AnswerHold& hold, const platform::AgentInputRecord* agentInput,
                 std::function<void(bool held)> keysHeld = {});

  // Keys act now: the owner clicked in the window after its hold, and it still has the focus.
  bool mayAnswer() const;
  // For a window-wide shortcut's key: mayAnswer(), and when not, the key counts as dropped.
  bool admitsShortcut();
  // The window shows other content (a new offer): as at its show, only a click that counts
  // opens the window to keys.
  void restart();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool byProgram() const;
  void pressed(const QMouseEvent& press);
  void watchHandle();

  QWidget& window_;
  AnswerHold& hold_;
  const platform::AgentInputRecord* agentInput_;
  std::function<void(bool held)> keysHeld_;
  QPointer<QWindow> handle_;
  bool ownerClicked_ = false;
};

}  // namespace kelvo
