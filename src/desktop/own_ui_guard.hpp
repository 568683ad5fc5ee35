#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/workspace.hpp"

namespace kelvo {

// One on-screen window that takes clicks, in global screen points.
struct StackedWindow {
  base::Rect frame;
  bool own = false;  // one of this application's interactive windows
  friend bool operator==(const StackedWindow&, const StackedWindow&) = default;
};

// Where this application's own interactive windows are on screen, and what lies over them.
class OwnWindowLocating {
 public:
  virtual ~OwnWindowLocating() = default;
  // The windows that take clicks, front to back: this application's interactive ones (`own`)
  // and every other window, which takes the clicks on whatever of them it covers. Empty when no
  // own window is on screen.
  virtual std::vector<StackedWindow> windowFrames() = 0;
};

// The locator over the window manager's stacking order: this process's on-screen windows at
// layer 8 or below (ordinary windows and the confirmation panels) among the other applications'
// windows. This process's overlays above layer 8 let the mouse through and are not listed;
// minimised windows and those on other desktops are not on screen.
class KelvoWindows final : public OwnWindowLocating {
 public:
  explicit KelvoWindows(platform::Workspace& workspace) : workspace_(workspace) {}

  // Empty when the window list cannot be read.
  std::vector<StackedWindow> windowFrames() override;

  // `windows` (front to back) as the guard reads them, in list order, down to the last one owned
  // by `ownPid` at layer 8 or below. Nothing when `ownPid` is unknown (0 or below): windows of
  // unknown owners are never this application's.
  static std::vector<StackedWindow> interactiveFrames(
      const std::vector<platform::WindowEntry>& windows, std::int32_t ownPid);

 private:
  platform::Workspace& workspace_;
};

// Keeps agents out of this application's own interface. Both checks are synchronous, read the
// current state on every call, and throw AgentErrorException(kelvoUiProtected) to refuse.
class OwnUiGuard {
 public:
  // `ownBundleId`: this application's identifier; none disables the readability check.
  explicit OwnUiGuard(OwnWindowLocating& locator,
                      std::optional<std::string> ownBundleId = std::string(platform::kOwnBundleId))
      : locator_(locator), ownBundleId_(std::move(ownBundleId)) {}

  OwnWindowLocating& locator() const { return locator_; }

  // Refuses a point where the front window that takes the click is an own interactive one
  // (right and bottom edges are outside). A point where another window lies over an own one
  // is that window's and is let through.
  void assertClickAllowed(base::Point point) const;
  // Refuses reading the tree of the application with this identifier when it is this one.
  void assertAppReadable(const std::optional<std::string>& bundleId) const;

 private:
  OwnWindowLocating& locator_;
  std::optional<std::string> ownBundleId_;
};

}  // namespace kelvo
