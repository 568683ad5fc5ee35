#include "desktop/own_ui_guard.hpp"

#include <vector>

#include "protocol/agent_error.hpp"

namespace kelvo {

bool KelvoWindows::ownWindowTakesPress(base::Point point) {
  return popupShows() || isOwn(targets_.targetAt(point));
}

bool KelvoWindows::ownWindowTakesKeys() {
  return keysReachOwn();
}

bool KelvoWindows::keysReachOwn() const {
  return popupShows() || isOwn(targets_.keysTarget());
}

bool KelvoWindows::popupShows() const {
  std::vector<std::uint64_t> popups;
  for (const auto& [window, shown] : workspace_.ownPopups()) {
    if (shown) return true;
    popups.push_back(window);
  }
  return targets_.showsAny(popups);
}

bool KelvoWindows::isOwn(const std::optional<platform::PressTarget>& target) const {
  if (!target) return false;
  if (workspace_.isOwnWindow(target->window) || workspace_.isOwnWindow(target->topLevel)) {
    return true;
  }
  // Windows of unknown owners (0) are never this application's.
  const std::int32_t ownPid = workspace_.ownPid();
  return ownPid > 0 && (target->pid == ownPid || target->topLevelPid == ownPid);
}

void OwnUiGuard::assertClickAllowed(base::Point point) const {
  if (locator_.ownWindowTakesPress(point)) refuse(AgentError::kelvoUiProtected);
}

void OwnUiGuard::assertKeysAllowed() const {
  if (locator_.ownWindowTakesKeys()) refuse(AgentError::kelvoUiProtected);
}

void OwnUiGuard::assertAppReadable(const std::optional<std::string>& bundleId) const {
  if (!bundleId || !ownBundleId_) return;
  if (*bundleId == *ownBundleId_) refuse(AgentError::kelvoUiProtected);
}

}  // namespace kelvo
