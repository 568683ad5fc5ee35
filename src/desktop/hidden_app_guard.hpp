#pragma once

#include <optional>
#include <string>

#include "desktop/hidden_apps_store.hpp"
#include "platform/task.hpp"
#include "platform/workspace.hpp"

namespace kelvo {

// Refuses input that would reach an application the owner hid from agents. Each check returns,
// or throws AgentErrorException(hiddenAppActive). What it cannot determine (no front
// application, no identifier, no window list, no window under the point) lets the action
// through.
class HiddenAppGuard {
 public:
  HiddenAppGuard(HiddenAppsStore& store, platform::Workspace& workspace)
      : store_(store), workspace_(workspace) {}

  HiddenAppsStore& store() const { return store_; }

  // The application owning the active window (keyboard input goes there).
  platform::Task<void> assertFrontmostAllowed();
  // The application owning the window under `point` (pointer input goes there).
  platform::Task<void> assertPointAllowed(base::Point point);
  // An identifier the caller already knows.
  platform::Task<void> assertBundleAllowed(std::optional<std::string> bundleId);

  // The bundle identifier of the application owning the front window that contains `point`.
  // This process's own windows above layer 8 are click-through overlays and are looked through.
  // The first other window decides: nothing when its owner is unknown or has no identifier.
  static std::optional<std::string> bundleIdOfWindow(platform::Workspace& workspace,
                                                     base::Point point);

 private:
  HiddenAppsStore& store_;
  platform::Workspace& workspace_;
};

}  // namespace kelvo
