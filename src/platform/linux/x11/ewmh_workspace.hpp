#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "platform/desktop_entries.hpp"
#include "platform/linux/kernel/process_identities.hpp"
#include "platform/linux/x11/x_event_reader.hpp"
#include "platform/linux/x11/x_owner_presses.hpp"
#include "platform/linux/x11/x_visibility_follower.hpp"
#include "platform/own_window_registry.hpp"
#include "platform/workspace.hpp"

// Xlib's types, without its macros in every file that includes this one.
struct _XDisplay;

namespace kelvo::platform {

using XWindow = unsigned long;  // an X window id (XID)

// Applications and windows as the window manager publishes them (EWMH), over a connection of
// its own to $DISPLAY, opened on first use. Any thread may call it: one mutex guards the
// connection. The desktop-entry index is read once, on first need.
//
// The window list is kept between calls and followed through the X events of the root (its
// children, the client list, the active window) and of every listed window (the properties read,
// its structure and that of the frames holding it). Each call first waits for the server to
// answer one request on the connection, so every change made before the call has been read, and
// re-reads what changed: the list is always what a fresh read would give. A thread of its own
// reads events that arrive between calls, so none pile up while nobody asks.
//
// How this program's windows show is followed apart from all that, by an XVisibilityFollower
// (its own connection and thread), made on the first followVisibility(), and so are the owner's
// presses, by an XOwnerPresses.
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
  void setOwnWindow(std::uint64_t windowId, bool own) override;
  bool isOwnWindow(std::uint64_t windowId) const override;
  void setOwnPopupShown(std::uint64_t windowId, bool shown) override;
  std::vector<std::pair<std::uint64_t, bool>> ownPopups() const override;
  std::optional<std::uint64_t> activeWindowId() override;
  bool activateWindow(std::uint64_t windowId) override;
  void followVisibility(std::uint64_t windowId, const Clock& monotonic) override;
  void forgetVisibility(std::uint64_t windowId) override;
  using Workspace::visibility;
  WindowVisibility visibility(std::uint64_t windowId, bool catchUp,
                              const std::optional<base::Rect>& region) override;
  std::optional<std::chrono::nanoseconds> serverStampOn(std::uint64_t windowId,
                                                        std::uint32_t stamp) override;
  std::optional<FrameExtents> frameExtents(std::uint64_t windowId) override;
  void followOwnerPresses(const AgentInputRecord* agents) override;
  OwnerPress ownerPressOn(std::uint64_t windowId) override;

 private:
  struct Atoms;
  struct Client;  // one managed window with what is known of its owner

  // With mutex_ held, as every member below.
  bool connected();
  // Windows front to back in stacking order: the managed ones and the mapped override-redirect
  // ones (menus, tooltips), without desktop windows and docks; nothing without a window manager
  // that publishes its list. From the kept list, brought up to date.
  std::optional<std::vector<Client>> clients();
  // Reads the whole list afresh, watching every window it reads before reading it.
  std::optional<std::vector<Client>> readClients();
  // Takes the events read so far: what they change is re-read by the next clients().
  void takeEvents();
  // Asks for `mask` of `window`'s events, once.
  void watch(XWindow window, long mask);
  // The managed windows front to back; nothing without a list.
  std::optional<std::vector<XWindow>> managedWindows();
  // The root's child holding `window` (its frame), watching the structure of each window on the
  // way; None when it is gone.
  XWindow topLevelOf(XWindow window);
  // With `popup`, nothing unless it is a mapped override-redirect window.
  std::optional<Client> describe(XWindow window, bool popup);
  std::optional<std::string> bundleIdOf(const Client& client);
  // With the identity of the client's process.
  RunningApplication applicationOf(Client client, XWindow active);
  // What describe() leaves to every call: the registered windows as this process's, with their
  // layers.
  void freshen(Client& client);
  XWindow activeWindow();
  // The active window as of the last clients(), which brought the events up to date.
  XWindow keptActiveWindow();
  // The follower, made on first need; null before.
  XVisibilityFollower* follower(bool make);

  std::mutex mutex_;
  _XDisplay* display_ = nullptr;
  bool triedToConnect_ = false;
  std::unique_ptr<Atoms> atoms_;
  std::optional<DesktopEntryIndex> entries_;
  // Asked while the display is held: its lock is its own.
  OwnWindowRegistry ownWindows_;
  ProcessIdentities processes_;
  const std::int32_t ownPid_;

  // The kept list (valid unless listStale_), the windows whose properties changed since, and
  // the active window (read again when activeStale_).
  std::optional<std::vector<Client>> list_;
  bool listStale_ = true;
  std::set<XWindow> changed_;
  // The managed windows as the kept list read them, and whether the root's list properties were
  // written since (the whole list is read again only when they differ).
  std::optional<std::vector<XWindow>> managed_;
  bool managedChanged_ = false;
  XWindow active_ = 0;
  bool activeStale_ = true;
  std::map<XWindow, long> watched_;  // the event masks asked for, by window
  XEventReader reader_;              // reads events between calls

  // Its own lock: following never waits for the window list, nor the list for it.
  std::mutex followerMutex_;
  std::unique_ptr<XVisibilityFollower> follower_;
  mutable std::mutex pressesMutex_;
  std::unique_ptr<XOwnerPresses> presses_;
};

}  // namespace kelvo::platform
