#pragma once

#include <mutex>

#include "platform/agent_launches.hpp"
#include "platform/applications.hpp"
#include "platform/workspace.hpp"

#include <X11/Xlib.h>

namespace kelvo::platform {

// Installed applications through GIO's desktop-entry lookup (the XDG data folders' application
// entries), launched by GIO; activation asks the window manager with _NET_ACTIVE_WINDOW over a
// display connection of its own, opened on first use; addresses go to GIO's default handler of
// their scheme (or, for a file, of its content type) as an argument, never through a shell.
// Launches carry a startup-notification id (x_startup_notification.hpp). Every launch is made
// for an agent: its process is recorded in `launches` and carries AgentLaunches' mark.
// `workspace` (which finds an application's windows) and `launches` must outlive it. Main thread.
class GioApplications final : public Applications {
 public:
  explicit GioApplications(Workspace& workspace, AgentLaunches& launches = AgentLaunches::process())
      : workspace_(workspace), launches_(launches) {}
  ~GioApplications() override;
  GioApplications(const GioApplications&) = delete;
  GioApplications& operator=(const GioApplications&) = delete;

  std::optional<ApplicationEntry> entry(std::string_view id) override;
  std::optional<ApplicationEntry> entryAt(const std::string& path) override;
  std::vector<std::string> folders() override;
  void launch(const ApplicationEntry& entry) override;
  bool activate(std::int32_t pid) override;
  bool openUrl(const std::string& url) override;

 private:
  Workspace& workspace_;
  AgentLaunches& launches_;
  std::mutex mutex_;
  Display* display_ = nullptr;
};

}  // namespace kelvo::platform
