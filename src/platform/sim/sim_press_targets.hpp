#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/press_targets.hpp"
#include "platform/sim/sim_workspace.hpp"

namespace kelvo::platform {

// Where presses go on the simulated desktop. A press goes to the front on-screen window of the
// workspace whose frame holds the point, past this process's overlays (they take no input), unless
// a test said where presses in an area go: areas are looked at first, the latest one on top. So a
// test shows a window that lets clicks through by saying that presses over it go to the window
// beneath. Keys go to the workspace's active window unless a test said where they go. No window
// of the simulated desktop is a pop-up that shows. Holds are counted; nothing else stands still.
// Thread-safe.
class SimPressTargets final : public PressTargets {
 public:
  explicit SimPressTargets(SimWorkspace& workspace) : workspace_(workspace) {}

  std::optional<PressTarget> targetAt(base::Point at) override;
  std::optional<PressTarget> keysTarget() override;
  bool showsAny(const std::vector<std::uint64_t>& windows) override;
  void hold() override;
  void release() override;

  // Presses in `area` go to `target`; none: to the bare desktop.
  void pressesIn(base::Rect area, std::optional<PressTarget> target);
  // Forgets the areas: the window list decides again.
  void clearAreas();
  // Keys go to `target` from now (none: nowhere), until keysToActiveWindow() gives them back to
  // the workspace's active window.
  void keysTo(std::optional<PressTarget> target);
  void keysToActiveWindow();
  // Holds open now.
  int holds() const;
  // How many targetAt() calls came while a hold was open.
  std::size_t heldAsks() const;

 private:
  SimWorkspace& workspace_;
  mutable std::mutex mutex_;
  std::vector<std::pair<base::Rect, std::optional<PressTarget>>> areas_;
  // Where a test sent the keys; none: to the workspace's active window.
  std::optional<std::optional<PressTarget>> keys_;
  int holds_ = 0;
  std::size_t heldAsks_ = 0;
};

}  // namespace kelvo::platform
