#include "desktop/own_ui_guard.hpp"

#include "protocol/agent_error.hpp"

namespace kelvo {

std::vector<platform::Rect> KelvoWindows::windowFrames() {
  const auto windows = workspace_.windows(/*onScreenOnly=*/true);
  if (!windows) return {};
  return interactiveFrames(*windows, workspace_.ownPid());
}

std::vector<platform::Rect> KelvoWindows::interactiveFrames(
    const std::vector<platform::WindowEntry>& windows, std::int32_t ownPid) {
  std::vector<platform::Rect> frames;
  if (ownPid <= 0) return frames;
  for (const auto& window : windows) {
    if (window.pid != ownPid || window.layer > platform::kHighestInteractiveLayer) continue;
    frames.push_back(window.frame);
  }
  return frames;
}

void OwnUiGuard::assertClickAllowed(platform::Point point) const {
  for (const auto& frame : locator_.windowFrames()) {
    if (frame.contains(point)) refuse(AgentError::kelvoUiProtected);
  }
}

void OwnUiGuard::assertAppReadable(const std::optional<std::string>& bundleId) const {
  if (!bundleId || !ownBundleId_) return;
  if (*bundleId == *ownBundleId_) refuse(AgentError::kelvoUiProtected);
}

}  // namespace kelvo
