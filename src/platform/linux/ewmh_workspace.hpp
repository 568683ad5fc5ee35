#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/desktop_entries.hpp"
#include "platform/workspace.hpp"

namespace kelvo::platform {

// Applications and windows as the window manager publishes them (EWMH), over a connection of
// its own to $DISPLAY, opened on first use. Any thread may call it: one mutex guards the
// connection. The desktop-entry index is read once, on first need.
class EwmhWorkspace final : public Workspace {
 public:
  EwmhWorkspace();
  ~EwmhWorkspace() override;
  EwmhWorkspace(const EwmhWorkspace&) = delete;
  EwmhWorkspace& operator=(const EwmhWorkspace&) = delete;

  std::vector<RunningApplication> runningApplications() override;
  std::optional<RunningApplication> frontmostApplication() override;
  std::optional<RunningApplication> application(std::int32_t pid) override;
  std::optional<std::vector<WindowEntry>> windows(bool onScreenOnly) override;
  std::int32_t ownPid() const override { return ownPid_; }
  void setOwnWindowLayer(std::uint64_t windowId, int layer) override;
  std::optional<std::uint64_t> activeWindowId() override;
  bool activateWindow(std::uint64_t windowId) override;

 private:
  struct Atoms;
  struct Client;  // one managed window with what is known of its owner

  bool connected();  // with mutex_ held
  // Windows front to back in stacking order: the managed ones and the mapped override-redirect
  // ones (menus, tooltips), without desktop windows and docks; nothing without a window manager
  // that publishes its list.
  std::optional<std::vector<Client>> clients();
  // The managed windows front to back; nothing without a list.
  std::optional<std::vector<Window>> managedWindows();
  // The root's child holding `window` (its frame); None when it is gone.
  Window topLevelOf(Window window);
  // With `popup`, nothing unless it is a mapped override-redirect window.
  std::optional<Client> describe(Window window, bool popup);
  // From _NET_WM_PID, else from the server (XRes); 0 when unknown.
  std::int32_t ownerPid(Window window);
  std::optional<std::string> bundleIdOf(const Client& client);
  RunningApplication applicationOf(const Client& client, Window active);
  Window activeWindow();

  std::mutex mutex_;
  Display* display_ = nullptr;
  bool triedToConnect_ = false;
  std::unique_ptr<Atoms> atoms_;
  std::optional<DesktopEntryIndex> entries_;
  std::map<std::uint64_t, int> ownLayers_;
  const std::int32_t ownPid_;
};

}  // namespace kelvo::platform
