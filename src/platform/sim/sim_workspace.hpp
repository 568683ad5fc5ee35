#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/own_window_registry.hpp"
#include "platform/visibility_record.hpp"
#include "platform/workspace.hpp"

namespace kelvo::platform {

// Scripted applications and windows. Tests and the scenario set them; every member is
// thread-safe. This process's own application, when not listed, answers application(ownPid())
// with kOwnBundleId.
class SimWorkspace final : public Workspace {
 public:
  // `windows`: front to back; nullopt: the window list cannot be read.
  SimWorkspace(std::vector<RunningApplication> apps = {},
               std::optional<std::vector<WindowEntry>> windows = std::vector<WindowEntry>{});

  std::vector<RunningApplication> runningApplications() override;
  std::optional<RunningApplication> frontmostApplication() override;
  std::optional<RunningApplication> application(std::int32_t pid) override;
  std::optional<std::vector<WindowEntry>> windows(bool onScreenOnly) override;
  std::int32_t ownPid() const override;
  void setOwnWindowLayer(std::uint64_t windowId, int layer) override;
  void setOwnWindow(std::uint64_t windowId, bool own) override;
  bool isOwnWindow(std::uint64_t windowId) const override;
  void setOwnPopupShown(std::uint64_t windowId, bool shown) override;
  std::vector<std::pair<std::uint64_t, bool>> ownPopups() const override;
  // The front window of the active application.
  std::optional<std::uint64_t> activeWindowId() override;
  // Makes the window's owner the active application; false for an unknown window.
  bool activateWindow(std::uint64_t windowId) override;
  // A followed window is whole from when it is followed, until a test says otherwise.
  void followVisibility(std::uint64_t windowId, const Clock& monotonic) override;
  void forgetVisibility(std::uint64_t windowId) override;
  using Workspace::visibility;
  WindowVisibility visibility(std::uint64_t windowId, bool catchUp,
                              const std::optional<base::Rect>& region) override;
  // How a followed window shows from now: whole counts from now (and a window that was over all
  // of it went now), covered is covered all over.
  void setVisibility(std::uint64_t windowId, WindowVisibility::State state);
  // Another window is over the part `part` of a followed window from now, in the window's
  // coordinates; none: it went now.
  void setCover(std::uint64_t windowId, std::optional<base::Rect> part);
  // By the server's clock set with setServerTime; none unless a test sets it.
  std::optional<std::chrono::nanoseconds> serverStampOn(std::uint64_t windowId,
                                                        std::uint32_t stamp) override;
  // The server's clock reads `time` now (on every followed window's clock); none: unknown.
  void setServerTime(std::optional<std::uint32_t> time);
  // As set with setOwnerPress; none for any other window.
  OwnerPress ownerPressOn(std::uint64_t windowId) override;
  // The owner's hand on `windowId` from now: a press held on it, or being judged, or none.
  void setOwnerPress(std::uint64_t windowId, OwnerPress press);

  void setApplications(std::vector<RunningApplication> apps);
  // Front to back; nullopt: the window list cannot be read.
  void setWindows(std::optional<std::vector<WindowEntry>> windows);
  // Makes the application with `pid` the only active one; 0: none is active.
  void activate(std::int32_t pid);
  void setOwnPid(std::int32_t pid);
  // The layers of the registered windows, by window id.
  std::map<std::uint64_t, int> ownWindowLayers() const;

 private:
  mutable std::mutex mutex_;
  std::vector<RunningApplication> apps_;
  std::optional<std::vector<WindowEntry>> windows_;
  OwnWindowRegistry ownWindows_;
  std::int32_t ownPid_;
  struct Followed {
    const Clock* monotonic = nullptr;
    bool told = true;
    VisibilityRecord record;
  };
  std::map<std::uint64_t, Followed> followed_;
  std::optional<std::uint32_t> serverTime_;
  std::map<std::uint64_t, OwnerPress> ownerPresses_;
};

}  // namespace kelvo::platform
