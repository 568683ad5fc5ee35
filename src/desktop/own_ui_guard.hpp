#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/workspace.hpp"

namespace kelvo {

// Where this application's own interactive windows are on screen.
class OwnWindowLocating {
 public:
  virtual ~OwnWindowLocating() = default;
  // Frames of the own windows that take input, front to back, in global screen points.
  virtual std::vector<platform::Rect> windowFrames() = 0;
};

// The locator over the window manager's list: this process's on-screen windows at layer 8 or
// below (ordinary windows and the confirmation panels). Overlays above layer 8 ignore the mouse
// and are not listed; minimised windows and those on other desktops are not on screen.
class KelvoWindows final : public OwnWindowLocating {
 public:
  explicit KelvoWindows(platform::Workspace& workspace) : workspace_(workspace) {}

  // Empty when the window list cannot be read.
  std::vector<platform::Rect> windowFrames() override;

  // The frames of the entries owned by `ownPid` at layer 8 or below, in list order. Entries
  // whose owner is unknown (pid 0 or below) never qualify.
  static std::vector<platform::Rect> interactiveFrames(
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

  // Refuses a point inside any own interactive window (right and bottom edges are outside).
  void assertClickAllowed(platform::Point point) const;
  // Refuses reading the tree of the application with this identifier when it is this one.
  void assertAppReadable(const std::optional<std::string>& bundleId) const;

 private:
  OwnWindowLocating& locator_;
  std::optional<std::string> ownBundleId_;
};

}  // namespace kelvo
