#include "desktop/own_ui_guard.hpp"

#include "protocol/agent_error.hpp"

namespace kelvo {

std::vector<StackedWindow> KelvoWindows::windowFrames() {
  const auto windows = workspace_.windows(/*onScreenOnly=*/true);
  if (!windows) return {};
  return interactiveFrames(*windows, workspace_.ownPid());
}

std::vector<StackedWindow> KelvoWindows::interactiveFrames(
    const std::vector<platform::WindowEntry>& windows, std::int32_t ownPid) {
  std::vector<StackedWindow> stack;
  if (ownPid <= 0) return stack;
  std::size_t listed = 0;  // up to and including the last own window
  for (const auto& window : windows) {
    if (platform::letsClicksThrough(window, ownPid)) continue;
    stack.push_back({.frame = window.frame, .own = window.pid == ownPid});
    if (stack.back().own) listed = stack.size();
  }
  // What lies behind every own window covers none of them.
  stack.resize(listed);
  return stack;
}

void OwnUiGuard::assertClickAllowed(base::Point point) const {
  for (const auto& window : locator_.windowFrames()) {
    if (!window.frame.contains(point)) continue;
    // The front window here decides: another application's takes the click.
    if (window.own) refuse(AgentError::kelvoUiProtected);
    return;
  }
}

void OwnUiGuard::assertAppReadable(const std::optional<std::string>& bundleId) const {
  if (!bundleId || !ownBundleId_) return;
  if (*bundleId == *ownBundleId_) refuse(AgentError::kelvoUiProtected);
}

}  // namespace kelvo
