#pragma once

#include <set>

#include "platform/agent_input_record.hpp"
#include "ui/application_filter.hpp"

namespace kelvo {

// The second line behind the guards that keep agents' input off this program's windows: every
// window of the program drops a pointer press or a key press that the program itself posted for
// an agent, known by the server's time of that very event (AgentInputRecord: takePostedPress,
// isPostedKey), with what belongs to it: a press's double click and release, a key's release, and
// the key's turn at the window's shortcuts (its shortcut override is taken by the window, so no
// shortcut acts on it). Such input can still arrive after a guard sent it elsewhere: a window
// manager that held a press replays it once the display is let go, a pointer grab of the
// program's takes it. So the answer hold, the keys gate and the rest of the window only ever see
// the owner's input; every press and key of the owner's passes, wherever and whenever it lands.
//
// Installed on the application itself, so it sees the input of every window before any widget
// or other filter does. Main thread only; `record` must outlive it.
class PostedInputFilter final : public ApplicationFilter {
 public:
  explicit PostedInputFilter(platform::AgentInputRecord& record, QObject* parent = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool pointerEvent(QEvent& event);
  bool keyEvent(QEvent& event);

  platform::AgentInputRecord& record_;
  // The buttons whose press was dropped, until their release is dropped too.
  Qt::MouseButtons dropped_;
  // The keycodes whose press was dropped, until their release is dropped too.
  std::set<quint32> droppedKeys_;
};

}  // namespace kelvo
