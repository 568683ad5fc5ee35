#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "desktop/electron_accessibility.hpp"
#include "desktop/hidden_apps_store.hpp"
#include "desktop/ui_tree_snapshot.hpp"
#include "platform/accessibility.hpp"
#include "platform/clock.hpp"
#include "platform/desktop_permissions.hpp"
#include "platform/task.hpp"
#include "platform/workspace.hpp"
#include "protocol/ui_tree_model.hpp"

namespace kelvo {

// How the router reaches the tree reader. Throws AgentErrorException with permissionMissing,
// machineUnavailable or hiddenAppActive.
class TreeCapturing {
 public:
  using Scope = UITreeScope;

  virtual ~TreeCapturing() = default;
  virtual platform::Task<UiTreeSnapshot> snapshot(Scope scope, bool interactiveOnly,
                                                  std::optional<std::int32_t> targetPid) = 0;
};

// Reads one application's interface into a snapshot: depth first, bounded to 25 levels, 1500
// elements and 2.0 s per walk, with a 0.25 s messaging time-out on the application. A
// Chromium-based application is switched on first and walked again, 300 ms apart, while its
// tree still looks unbuilt.
class AccessibilityTree final : public TreeCapturing {
 public:
  struct Services {
    platform::Accessibility& accessibility;
    platform::DesktopPermissions& permissions;
    platform::Workspace& workspace;
    HiddenAppsStore& hiddenApps;
    ElectronAccessibility& chromiumSwitch;
    platform::Clock& monotonic;  // deadlines and waits
    platform::WallClock& wall;   // createdAt, launch ages
    // Where the blocking walk runs: the shared pool of background threads.
    platform::Executor background;
    UiTreeSnapshot::RandomBits random = UiTreeSnapshot::systemRandomBits();
  };

  std::int64_t maxDepth = 25;
  std::int64_t maxElements = 1500;
  double totalTimeout = 2.0;       // seconds per walk
  float messagingTimeout = 0.25f;  // seconds

  explicit AccessibilityTree(Services services);

  platform::Task<UiTreeSnapshot> snapshot(Scope scope, bool interactiveOnly,
                                          std::optional<std::int32_t> targetPid) override;

  static const std::unordered_set<std::string>& containerRoles();
  static const std::unordered_set<std::string>& interactiveRoles();
  // Nothing, or only small buttons: how a Chromium window looks before its content is exposed.
  static bool looksUnbuilt(const std::vector<UiElementInfo>& elements);

  // One walk from the roots of `scope` on `application`. Blocking; runs inside the
  // accessibility API's exclusive section.
  struct Walk {
    std::vector<UiElementInfo> elements;
    bool truncated = false;
  };
  Walk walkOnce(const platform::AxElement& application, Scope scope, bool interactiveOnly);

 private:
  struct WalkState;
  void walk(const platform::AxElement& element, std::int64_t depth, WalkState& state);
  std::optional<UiElementInfo> describe(const platform::AxElement& element,
                                        const platform::AxElementInfo& read, std::size_t index,
                                        bool interactiveOnly, WalkState& state);

  Services services_;
};

}  // namespace kelvo
