#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>
#include <set>

#include "platform/clock.hpp"
#include "ui/answer_hold.hpp"

class QKeyEvent;
class QMouseEvent;
class QWidget;
class QWindow;

namespace kelvo {

// Lets keys grant in one of this program's windows only where the owner's own click that counts
// (AnswerHold::clickCounts: the window wholly visible for its hold, not the second press of a
// double click) put them: a key reaches a guarded
// control that grants only when that click was on the control, or the owner's own Tab or Backtab
// moved the focus there after such a click in the window, and only while the control shows the
// meaning it had then. Focus alone never opens a control to keys, however it arrived: the window
// manager's fall-back when the owner's focused window goes, a key chord that cycles windows, any
// client's activation, or the program handing it on (a control disabled or hidden under it, a
// view changed, a chain that wraps); focus the program puts on a control that grants is taken off
// it. Once the window loses the focus, the owner's click is needed again. `keysHeld` hears of it,
// so that the window can say how to answer: true at each dropped key, false once the owner's
// click opens the window to keys.
//
// Which keys wait for that click:
// - Keys::all: every key in the window (the consent window, the question panels, where Return
//   answers), Return, Space, Tab and arrows alike;
// - Keys::granting: the keys that reach a guarded control that grants in its present state (the
//   main window and the tray panel, whose other controls and lists take keys as ever).
// Window-wide shortcuts (QShortcut) are matched before the window sees its key events: a window
// asks admitsShortcut() before it acts on one. Mouse clicks on the window's controls, and
// accessible actions, are the hold's business. The presses and keys this program posts for agents
// never reach the gate (PostedInputFilter drops them first): every click and key it sees, Tab and
// Backtab included, is the owner's, whatever an agent is doing meanwhile. Main thread only; the
// gate is a child of the window.
class OwnerFocusGate final : public QObject {
 public:
  enum class Keys { all, granting };

  // Watches `window`, a top-level widget, from now on. `hold` is the window's.
  OwnerFocusGate(QWidget& window, AnswerHold& hold, Keys keys,
                 std::function<void(bool held)> keysHeld = {});
  // The gate of the top-level `window`: the one it has, or a new one.
  static OwnerFocusGate& of(QWidget& window, AnswerHold& hold, Keys keys,
                            std::function<void(bool held)> keysHeld = {});

  // Keys act now: the owner clicked in the window, and it still has the focus.
  bool mayAnswer() const;
  // For a window-wide shortcut's key: mayAnswer(), and when not, the key counts as dropped.
  bool admitsShortcut();
  // The window shows other content (a new offer): as at its show, only a click that counts
  // opens the window to keys.
  void restart();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void pressed(const QMouseEvent& press);
  void focusMoved(QWidget* now);
  bool holdsKeys();
  void watchHandle();

  QWidget& window_;
  AnswerHold& hold_;
  Keys keys_;
  std::function<void(bool held)> keysHeld_;
  QPointer<QWindow> handle_;
  // When the owner's click that counts came, on the hold's clock; none since the window got the
  // focus (or other content).
  std::optional<platform::Duration> ownerClickedAt_;
  // The guarded control the owner's counted click (or their Tab after one) put the keys on, and
  // when, on the hold's clock; none once the focus went elsewhere by other means.
  QPointer<QWidget> keysOn_;
  platform::Duration keysOnAt_{};
  // The owner's counted press or Tab is being delivered: the focus it moves is the owner's.
  bool ownerPressing_ = false;
  bool ownerTabbing_ = false;
  std::set<int> held_;  // keys whose press was dropped, until their release
};

}  // namespace kelvo
