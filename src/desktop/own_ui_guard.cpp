#include "desktop/own_ui_guard.hpp"

#include "protocol/agent_error.hpp"

namespace kelvo {

bool KelvoWindows::ownWindowTakesPress(base::Point point) {
  return isOwn(targets_.targetAt(point));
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

void OwnUiGuard::assertAppReadable(const std::optional<std::string>& bundleId) const {
  if (!bundleId || !ownBundleId_) return;
  if (*bundleId == *ownBundleId_) refuse(AgentError::kelvoUiProtected);
}

}  // namespace kelvo
