#pragma once

#include "platform/workspace.hpp"
#include "ui/application_filter.hpp"

namespace kelvo {

// Registers every native window of this program with the workspace (Workspace::setOwnWindow) as
// it is created or shown, and forgets it as it goes: the main window, the consent window, the
// question panels, menus, pop-ups and tool tips alike. The guards then know the program's windows
// by their ids, which no other client can change, rather than by the _NET_WM_PID any client can
// write. Pop-ups (menus, the tray panel, a combo box's list) are registered as such, showing from
// their show until their hide: while one shows it holds the keyboard and the pointer.
//
// Installed on the application itself, so it sees every window; the windows that exist when it
// is made are registered at once. Main thread only; `workspace` must outlive it.
class OwnWindowRegistration final : public ApplicationFilter {
 public:
  explicit OwnWindowRegistration(platform::Workspace& workspace, QObject* parent = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  platform::Workspace& workspace_;
};

}  // namespace kelvo
