#include "desktop/hidden_app_guard.hpp"

#include <vector>

#include "protocol/agent_error.hpp"

namespace kelvo {

namespace {

// The owners a press at a target reaches: of the window taking it and of the application window
// holding it (known ones only, each once).
std::vector<std::int32_t> ownersOf(const platform::PressTarget& target) {
  std::vector<std::int32_t> owners;
  if (target.pid > 0) owners.push_back(target.pid);
  if (target.topLevelPid > 0 && target.topLevelPid != target.pid) {
    owners.push_back(target.topLevelPid);
  }
  return owners;
}

}  // namespace

platform::Task<void> HiddenAppGuard::assertFrontmostAllowed() {
  // The workspace answers on any thread, so no hop to the main thread is needed.
  const auto front = workspace_.frontmostApplication();
  if (!front || !front->bundleId) co_return;
  auto check = assertBundleAllowed(front->bundleId);
  co_await std::move(check);
}

platform::Task<void> HiddenAppGuard::assertPointAllowed(base::Point point) {
  const auto target = ownWindows_.targets().targetAt(point);
  if (!target || ownWindows_.isOwn(target)) co_return;
  for (const std::int32_t owner : ownersOf(*target)) {
    const auto application = workspace_.application(owner);
    if (!application) continue;
    auto check = assertBundleAllowed(application->bundleId);
    co_await std::move(check);
  }
}

platform::Task<void> HiddenAppGuard::assertBundleAllowed(std::optional<std::string> bundleId) {
  if (!bundleId) co_return;
  // GCC 12 mishandles temporaries inside co_await expressions: the task is a local first.
  auto membership = store_.isHidden(bundleId);
  const bool hidden = co_await std::move(membership);
  if (hidden) refuse(AgentError::hiddenAppActive);
}

std::set<std::int32_t> HiddenAppGuard::hiddenProcessesNow() const {
  std::set<std::int32_t> processes;
  const std::set<std::string> hidden = store_.bundleIdsNow();
  if (hidden.empty()) return processes;
  for (const auto& application : workspace_.runningApplications()) {
    if (application.bundleId && hidden.contains(*application.bundleId)) {
      processes.insert(application.pid);
    }
  }
  return processes;
}

bool HiddenAppGuard::reachesHidden(const std::optional<platform::PressTarget>& target,
                                   const std::set<std::int32_t>& hiddenProcesses) const {
  if (!target || hiddenProcesses.empty() || ownWindows_.isOwn(target)) return false;
  for (const std::int32_t owner : ownersOf(*target)) {
    if (hiddenProcesses.contains(owner)) return true;
  }
  return false;
}

}  // namespace kelvo
