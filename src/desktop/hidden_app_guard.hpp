#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desktop/hidden_apps_store.hpp"
#include "desktop/own_ui_guard.hpp"
#include "platform/task.hpp"
#include "platform/workspace.hpp"

namespace kelvo {

// The processes of the running `applications` whose identifiers are in `bundleIds`, and, while
// `bundleIds` names any application but this one, platform::kUnknownOwner: a window whose owner
// the display cannot name (a client on another host) may be a hidden application's, so it is
// kept from agents as one.
std::set<std::int32_t> processesOf(const std::vector<platform::RunningApplication>& applications,
                                   const std::set<std::string>& bundleIds);

// Refuses input that would reach an application the owner hid from agents. Each check returns,
// or throws AgentErrorException(hiddenAppActive). What it cannot determine (no front
// application, no identifier, no window under the point) lets the action through; a press on a
// window whose owner the display cannot name is refused while any application is hidden.
//
// Pointer input is judged by where the display would hand a press at the point (`ownWindows`'
// PressTargets: input shapes honoured), not by the frames lying over it: a shaped window, or one
// with an empty input region, over a hidden application's window hides nothing. The press is the
// hidden application's when it owns the window that takes it or the application window holding
// that one. This application's own windows are never a hidden application's: the own-window
// guard refuses them.
class HiddenAppGuard {
 public:
  // All must outlive the guard; `ownWindows` over the same workspace.
  HiddenAppGuard(HiddenAppsStore& store, platform::Workspace& workspace,
                 const KelvoWindows& ownWindows)
      : store_(store), workspace_(workspace), ownWindows_(ownWindows) {}

  HiddenAppsStore& store() const { return store_; }

  // The application owning the active window (keyboard input goes there).
  platform::Task<void> assertFrontmostAllowed();
  // The application taking a press at `point` now.
  platform::Task<void> assertPointAllowed(base::Point point);
  // An identifier the caller already knows.
  platform::Task<void> assertBundleAllowed(std::optional<std::string> bundleId);

  // For a check that cannot wait (PressGuard, while the display is held): the processes of the
  // hidden applications running now (processesOf), read at once on the caller's thread from the
  // stored list and the window list; empty while nothing is hidden.
  std::set<std::int32_t> hiddenProcessesNow() const;
  // Whether a press reaching `target` reaches one of `hiddenProcesses`. Asks nothing of the
  // window list, so it may run while the display is held.
  bool reachesHidden(const std::optional<platform::PressTarget>& target,
                     const std::set<std::int32_t>& hiddenProcesses) const;

 private:
  HiddenAppsStore& store_;
  platform::Workspace& workspace_;
  const KelvoWindows& ownWindows_;
};

}  // namespace kelvo
