#pragma once

#include "platform/agent_input_record.hpp"
#include "ui/application_filter.hpp"

namespace kelvo {

// The second line behind the guards that keep agents' presses off this program's windows: every
// window of the program drops a pointer press that the program itself posted for an agent, known
// by the server's time of that very event (AgentInputRecord::takePostedPress), with the double
// click and the release that belong to it. Such a press can still arrive after the guard sent it
// elsewhere: a window manager that held it replays it once the display is let go and the server
// looks its window up again, or a pointer grab of the program's takes it. Every press of the
// owner's passes, wherever and whenever it lands.
//
// Installed on the application itself, so it sees the presses of every window before any widget
// or other filter does. Main thread only; `record` must outlive it.
class PostedPressFilter final : public ApplicationFilter {
 public:
  explicit PostedPressFilter(platform::AgentInputRecord& record, QObject* parent = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  platform::AgentInputRecord& record_;
  // The buttons whose press was dropped, until their release is dropped too.
  Qt::MouseButtons dropped_;
};

}  // namespace kelvo
