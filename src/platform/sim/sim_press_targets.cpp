#include "platform/sim/sim_press_targets.hpp"

namespace kelvo::platform {

std::optional<PressTarget> SimPressTargets::targetAt(base::Point at) {
  {
    std::lock_guard lock(mutex_);
    if (holds_ > 0) ++heldAsks_;
    for (auto area = areas_.rbegin(); area != areas_.rend(); ++area) {
      if (area->first.contains(at)) return area->second;
    }
  }
  const auto windows = workspace_.windows(/*onScreenOnly=*/true);
  if (!windows) return std::nullopt;
  const std::int32_t ownPid = workspace_.ownPid();
  for (const auto& window : *windows) {
    if (letsClicksThrough(window, ownPid) || !window.frame.contains(at)) continue;
    return PressTarget{
        .window = window.id, .pid = window.pid, .topLevel = window.id, .topLevelPid = window.pid};
  }
  return std::nullopt;
}

std::optional<PressTarget> SimPressTargets::keysTarget() {
  {
    std::lock_guard lock(mutex_);
    if (keys_) return *keys_;
  }
  const auto active = workspace_.activeWindowId();
  const auto windows = workspace_.windows(/*onScreenOnly=*/true);
  if (!active || !windows) return std::nullopt;
  for (const auto& window : *windows) {
    if (window.id != *active) continue;
    return PressTarget{
        .window = window.id, .pid = window.pid, .topLevel = window.id, .topLevelPid = window.pid};
  }
  return std::nullopt;
}

bool SimPressTargets::showsAny(const std::vector<std::uint64_t>& /*windows*/) {
  return false;
}

void SimPressTargets::keysTo(std::optional<PressTarget> target) {
  std::lock_guard lock(mutex_);
  keys_ = std::move(target);
}

void SimPressTargets::keysToActiveWindow() {
  std::lock_guard lock(mutex_);
  keys_.reset();
}

void SimPressTargets::hold() {
  std::lock_guard lock(mutex_);
  ++holds_;
}

void SimPressTargets::release() {
  std::lock_guard lock(mutex_);
  if (holds_ > 0) --holds_;
}

void SimPressTargets::pressesIn(base::Rect area, std::optional<PressTarget> target) {
  std::lock_guard lock(mutex_);
  areas_.emplace_back(area, target);
}

void SimPressTargets::clearAreas() {
  std::lock_guard lock(mutex_);
  areas_.clear();
}

int SimPressTargets::holds() const {
  std::lock_guard lock(mutex_);
  return holds_;
}

std::size_t SimPressTargets::heldAsks() const {
  std::lock_guard lock(mutex_);
  return heldAsks_;
}

}  // namespace kelvo::platform
