#include "platform/visibility_record.hpp"

#include <algorithm>

namespace kelvo::platform {

void VisibilityRecord::hide() {
  shownAt_.reset();
  over_.clear();
  gone_.clear();
  forgottenUntil_.reset();
}

void VisibilityRecord::show(const std::vector<base::Rect>& over, std::chrono::nanoseconds now,
                            bool moved) {
  if (moved || !shownAt_) {
    hide();
    shownAt_ = now;
    over_ = over;
    return;
  }
  for (const auto& was : over_) {
    if (std::find(over.begin(), over.end(), was) != over.end()) continue;
    if (gone_.size() == kGoneKept) {
      forgottenUntil_ = std::max(forgottenUntil_.value_or(now), gone_.front().until);
      gone_.pop_front();
    }
    gone_.push_back({was, now});
  }
  over_ = over;
}

void VisibilityRecord::pass(const base::Rect& over) {
  if (const auto found = std::find(over_.begin(), over_.end(), over); found != over_.end()) {
    over_.erase(found);
  }
}

WindowVisibility VisibilityRecord::of(const std::optional<base::Rect>& region) const {
  using State = WindowVisibility::State;
  if (!shownAt_) return {State::hidden, std::nullopt, std::nullopt};
  const auto inside = [&](const base::Rect& area) { return !region || area.meets(*region); };
  if (std::any_of(over_.begin(), over_.end(), inside)) return {State::covered, {}, {}};
  std::optional<std::chrono::nanoseconds> until = forgottenUntil_;
  for (const auto& gone : gone_) {
    if (inside(gone.area)) until = std::max(until.value_or(gone.until), gone.until);
  }
  return {State::whole, std::max(*shownAt_, until.value_or(*shownAt_)), until};
}

}  // namespace kelvo::platform
