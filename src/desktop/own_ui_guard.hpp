#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/press_targets.hpp"
#include "platform/workspace.hpp"

namespace kelvo {

// Whether presses reach this application's own interface, as the display delivers them.
class OwnWindowLocating {
 public:
  virtual ~OwnWindowLocating() = default;
  // Whether a press at `point` goes to one of this application's windows now: the window that
  // would take it (the deepest one under the point whose input region holds it) or the application
  // window holding that one is this process's. False when the display cannot be asked.
  virtual bool ownWindowTakesPress(base::Point point) = 0;
  // Holds the desktop still until release(), while this program's synthesised input still gets
  // through (platform::PressTargets::hold). Holds nest.
  virtual void hold() = 0;
  virtual void release() = 0;
};

// The locator over the display's own answer to where a press goes. This process's windows are
// protected wherever they take presses, whatever their level, and nowhere else: a window of
// another application that lets clicks through (a shaped one, one with an empty input region)
// protects nothing, and this process's overlays take no input at all. Minimised windows and those
// on other desktops are not viewable and take nothing.
class KelvoWindows final : public OwnWindowLocating {
 public:
  KelvoWindows(platform::PressTargets& targets, platform::Workspace& workspace)
      : targets_(targets), workspace_(workspace) {}

  bool ownWindowTakesPress(base::Point point) override;
  void hold() override { targets_.hold(); }
  void release() override { targets_.release(); }

  // Whether `target` is a window of process `ownPid` or lies in one. Nothing is when `ownPid` is
  // unknown (0 or below): windows of unknown owners are never this application's.
  static bool isOwn(const std::optional<platform::PressTarget>& target, std::int32_t ownPid);

 private:
  platform::PressTargets& targets_;
  platform::Workspace& workspace_;
};

// Keeps agents out of this application's own interface. The checks are synchronous, read the
// current state on every call, and throw AgentErrorException(kelvoUiProtected) to refuse.
class OwnUiGuard {
 public:
  // `ownBundleId`: this application's identifier; none disables the readability check.
  explicit OwnUiGuard(OwnWindowLocating& locator,
                      std::optional<std::string> ownBundleId = std::string(platform::kOwnBundleId))
      : locator_(locator), ownBundleId_(std::move(ownBundleId)) {}

  OwnWindowLocating& locator() const { return locator_; }

  // Refuses a point where a press would go to one of this application's windows. A window lying
  // over them takes the press only where its input region holds the point.
  void assertClickAllowed(base::Point point) const;
  // Runs `post` (posting a pointer action's events at `point`) with the desktop held still from
  // the check through the events, so no window can come, go or move in between; refuses as
  // assertClickAllowed() does, with nothing posted.
  void postAt(base::Point point, const std::function<void()>& post) const;
  // Refuses reading the tree of the application with this identifier when it is this one.
  void assertAppReadable(const std::optional<std::string>& bundleId) const;

 private:
  OwnWindowLocating& locator_;
  std::optional<std::string> ownBundleId_;
};

}  // namespace kelvo
