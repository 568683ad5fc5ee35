#include "desktop/hidden_app_guard.hpp"

#include <algorithm>
#include <vector>

#include "protocol/agent_error.hpp"

namespace kelvo {

namespace {

// The owners a press at a target reaches: of the window taking it and of the application window
// holding it, each once (kUnknownOwner among them when the display cannot name one).
std::vector<std::int32_t> ownersOf(const platform::PressTarget& target) {
  std::vector<std::int32_t> owners{std::max(target.pid, platform::kUnknownOwner)};
  const std::int32_t topLevel = std::max(target.topLevelPid, platform::kUnknownOwner);
  if (topLevel != owners.front()) owners.push_back(topLevel);
  return owners;
}

}  // namespace

std::set<std::int32_t> processesOf(const std::vector<platform::RunningApplication>& applications,
                                   const std::set<std::string>& bundleIds) {
  std::set<std::int32_t> processes;
  for (const auto& application : applications) {
    if (application.bundleId && bundleIds.contains(*application.bundleId)) {
      processes.insert(application.pid);
    }
  }
  const bool othersHidden =
      std::any_of(bundleIds.begin(), bundleIds.end(),
                  [](const std::string& id) { return id != platform::kOwnBundleId; });
  if (othersHidden) processes.insert(platform::kUnknownOwner);
  return processes;
}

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
    if (owner == platform::kUnknownOwner) {
      // One rule with the capture and the press guard: unknown owners count hidden while any
      // other application is.
      auto stored = store_.bundleIds();
      const std::set<std::string> hidden = co_await std::move(stored);
      if (processesOf({}, hidden).contains(platform::kUnknownOwner)) {
        refuse(AgentError::hiddenAppActive);
      }
      continue;
    }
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
  const std::set<std::string> hidden = store_.bundleIdsNow();
  if (hidden.empty()) return {};
  return processesOf(workspace_.runningApplications(), hidden);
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
