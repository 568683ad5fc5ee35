#include "desktop/hidden_app_guard.hpp"

#include "protocol/agent_error.hpp"

namespace kelvo {

platform::Task<void> HiddenAppGuard::assertFrontmostAllowed() {
  // The workspace answers on any thread, so no hop to the main thread is needed.
  const auto front = workspace_.frontmostApplication();
  if (!front || !front->bundleId) co_return;
  auto check = assertBundleAllowed(front->bundleId);
  co_await std::move(check);
}

platform::Task<void> HiddenAppGuard::assertPointAllowed(base::Point point) {
  const auto bundleId = bundleIdOfWindow(workspace_, point);
  if (!bundleId) co_return;
  auto check = assertBundleAllowed(bundleId);
  co_await std::move(check);
}

platform::Task<void> HiddenAppGuard::assertBundleAllowed(std::optional<std::string> bundleId) {
  if (!bundleId) co_return;
  // GCC 12 mishandles temporaries inside co_await expressions: the task is a local first.
  auto membership = store_.isHidden(bundleId);
  const bool hidden = co_await std::move(membership);
  if (hidden) refuse(AgentError::hiddenAppActive);
}

std::optional<std::string> HiddenAppGuard::bundleIdOfWindow(platform::Workspace& workspace,
                                                            base::Point point) {
  const auto windows = workspace.windows(/*onScreenOnly=*/true);
  if (!windows) return std::nullopt;
  const auto ownPid = workspace.ownPid();
  for (const auto& window : *windows) {
    if (!window.frame.contains(point)) continue;
    if (window.pid <= 0) continue;  // owner unknown
    if (platform::letsClicksThrough(window, ownPid)) continue;
    const auto owner = workspace.application(window.pid);
    return owner ? owner->bundleId : std::nullopt;
  }
  return std::nullopt;
}

}  // namespace kelvo
