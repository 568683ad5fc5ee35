#include "platform/sim/sim_workspace.hpp"

#include <algorithm>

#include <unistd.h>

#include "platform/clock.hpp"

namespace kelvo::platform {

namespace {

// Over every part of a window.
constexpr base::Rect kAllOver{-1e9, -1e9, 2e9, 2e9};

}  // namespace

SimWorkspace::SimWorkspace(std::vector<RunningApplication> apps,
                           std::optional<std::vector<WindowEntry>> windows)
    : apps_(std::move(apps)), windows_(std::move(windows)), ownPid_(::getpid()) {}

std::vector<RunningApplication> SimWorkspace::runningApplications() {
  std::lock_guard lock(mutex_);
  return apps_;
}

std::optional<RunningApplication> SimWorkspace::frontmostApplication() {
  std::lock_guard lock(mutex_);
  const auto found =
      std::find_if(apps_.begin(), apps_.end(), [](const auto& app) { return app.active; });
  if (found == apps_.end()) return std::nullopt;
  return *found;
}

std::optional<RunningApplication> SimWorkspace::application(std::int32_t pid) {
  std::lock_guard lock(mutex_);
  const auto found =
      std::find_if(apps_.begin(), apps_.end(), [pid](const auto& app) { return app.pid == pid; });
  if (found != apps_.end()) return *found;
  if (pid == ownPid_) {
    return RunningApplication{
        .pid = pid, .bundleId = std::string(kOwnBundleId), .name = "Kelvo", .active = false};
  }
  return std::nullopt;
}

std::optional<std::vector<WindowEntry>> SimWorkspace::windows(bool onScreenOnly) {
  std::lock_guard lock(mutex_);
  if (!windows_) return std::nullopt;
  std::vector<WindowEntry> result;
  for (auto window : *windows_) {
    if (onScreenOnly && !window.onScreen) continue;
    // A registered window is this process's, whatever owner the scenario gave it.
    if (const auto layer = ownWindows_.layerOf(window.id)) {
      window.pid = ownPid_;
      window.layer = *layer;
    }
    result.push_back(std::move(window));
  }
  return result;
}

std::int32_t SimWorkspace::ownPid() const {
  std::lock_guard lock(mutex_);
  return ownPid_;
}

void SimWorkspace::setOwnWindowLayer(std::uint64_t windowId, int layer) {
  ownWindows_.setLayer(windowId, layer);
}

void SimWorkspace::setOwnWindow(std::uint64_t windowId, bool own) {
  ownWindows_.set(windowId, own);
}

bool SimWorkspace::isOwnWindow(std::uint64_t windowId) const {
  return ownWindows_.contains(windowId);
}

void SimWorkspace::setOwnPopupShown(std::uint64_t windowId, bool shown) {
  ownWindows_.setPopupShown(windowId, shown);
}

std::vector<std::pair<std::uint64_t, bool>> SimWorkspace::ownPopups() const {
  return ownWindows_.popups();
}

void SimWorkspace::setApplications(std::vector<RunningApplication> apps) {
  std::lock_guard lock(mutex_);
  apps_ = std::move(apps);
}

void SimWorkspace::setWindows(std::optional<std::vector<WindowEntry>> windows) {
  std::lock_guard lock(mutex_);
  windows_ = std::move(windows);
}

void SimWorkspace::activate(std::int32_t pid) {
  std::lock_guard lock(mutex_);
  for (auto& app : apps_) app.active = pid != 0 && app.pid == pid;
}

std::optional<std::uint64_t> SimWorkspace::activeWindowId() {
  std::lock_guard lock(mutex_);
  const auto active =
      std::find_if(apps_.begin(), apps_.end(), [](const auto& app) { return app.active; });
  if (active == apps_.end() || !windows_) return std::nullopt;
  for (const auto& window : *windows_) {
    if (window.pid == active->pid && window.onScreen) return window.id;
  }
  return std::nullopt;
}

bool SimWorkspace::activateWindow(std::uint64_t windowId) {
  std::lock_guard lock(mutex_);
  if (!windows_) return false;
  const auto window = std::find_if(windows_->begin(), windows_->end(),
                                   [&](const auto& entry) { return entry.id == windowId; });
  if (window == windows_->end()) return false;
  for (auto& app : apps_) app.active = window->pid != 0 && app.pid == window->pid;
  return true;
}

void SimWorkspace::setOwnPid(std::int32_t pid) {
  std::lock_guard lock(mutex_);
  ownPid_ = pid;
}

std::map<std::uint64_t, int> SimWorkspace::ownWindowLayers() const {
  return ownWindows_.layers();
}

void SimWorkspace::followVisibility(std::uint64_t windowId, const Clock& monotonic) {
  std::lock_guard lock(mutex_);
  Followed followed;
  followed.monotonic = &monotonic;
  followed.record.show({}, monotonic.now(), true);
  followed_.insert_or_assign(windowId, std::move(followed));
}

void SimWorkspace::forgetVisibility(std::uint64_t windowId) {
  std::lock_guard lock(mutex_);
  followed_.erase(windowId);
}

WindowVisibility SimWorkspace::visibility(std::uint64_t windowId, bool /*catchUp*/,
                                          const std::optional<base::Rect>& region) {
  std::lock_guard lock(mutex_);
  const auto found = followed_.find(windowId);
  if (found == followed_.end() || !found->second.told) return {};
  return found->second.record.of(region);
}

void SimWorkspace::setVisibility(std::uint64_t windowId, WindowVisibility::State state) {
  using State = WindowVisibility::State;
  std::lock_guard lock(mutex_);
  const auto found = followed_.find(windowId);
  if (found == followed_.end()) return;
  auto& followed = found->second;
  const auto now = followed.monotonic->now();
  const bool wasCovered = followed.told && followed.record.of(std::nullopt).state == State::covered;
  followed.told = state != State::unknown;
  switch (state) {
    case State::unknown:
    case State::hidden:
      followed.record.hide();
      break;
    case State::covered:
      followed.record.show({kAllOver}, now, false);
      break;
    case State::whole:
      followed.record.show({}, now, !wasCovered);
      break;
  }
}

void SimWorkspace::setCover(std::uint64_t windowId, std::optional<base::Rect> part) {
  std::lock_guard lock(mutex_);
  const auto found = followed_.find(windowId);
  if (found == followed_.end()) return;
  auto& followed = found->second;
  std::vector<base::Rect> over;
  if (part) over.push_back(*part);
  followed.told = true;
  followed.record.show(over, followed.monotonic->now(), false);
}

std::optional<std::chrono::nanoseconds> SimWorkspace::serverStampOn(std::uint64_t windowId,
                                                                    std::uint32_t stamp) {
  std::lock_guard lock(mutex_);
  const auto found = followed_.find(windowId);
  if (!serverTime_ || found == followed_.end()) return std::nullopt;
  const std::uint32_t age = *serverTime_ - stamp;  // wraps as the server's clock does
  return found->second.monotonic->now() - std::chrono::milliseconds(age);
}

void SimWorkspace::setServerTime(std::optional<std::uint32_t> time) {
  std::lock_guard lock(mutex_);
  serverTime_ = time;
}

OwnerPress SimWorkspace::ownerPressOn(std::uint64_t windowId) {
  std::lock_guard lock(mutex_);
  const auto found = ownerPresses_.find(windowId);
  return found != ownerPresses_.end() ? found->second : OwnerPress::none;
}

void SimWorkspace::setOwnerPress(std::uint64_t windowId, OwnerPress press) {
  std::lock_guard lock(mutex_);
  if (press == OwnerPress::none) {
    ownerPresses_.erase(windowId);
  } else {
    ownerPresses_[windowId] = press;
  }
}

}  // namespace kelvo::platform
