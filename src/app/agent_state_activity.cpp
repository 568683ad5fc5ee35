// The activity log: the one insertion operation and the folding of screen looks.

#include <limits>

#include "app/agent_state.hpp"
#include "app/stored_list.hpp"
#include "base/text.hpp"
#include "base/uuid_text.hpp"
#include "platform/localization.hpp"

namespace kelvo {
namespace {

std::optional<std::string> validText(std::optional<std::string> text) {
  if (text) *text = platform::validUtf8(*text);
  return text;
}

// Whether `later` is less than `window` after `earlier` (also when it is
// before it), without overflowing on stored times at the ends of the range.
bool lessThanAfter(platform::WallTime later, platform::WallTime earlier,
                   std::chrono::seconds window) {
  platform::WallTime::rep difference = 0;
  if (__builtin_sub_overflow(later.time_since_epoch().count(), earlier.time_since_epoch().count(),
                             &difference)) {
    return later < earlier;
  }
  return platform::WallTime::duration(difference) < window;
}

}  // namespace

void AgentState::writeActivity() {
  stored::persist(services_.settings, kActivityKey, activity_);
}

void AgentState::log(std::string platformName, std::string summary, LogFields fields) {
  // Texts are made valid UTF-8 so that one bad byte from outside can never
  // keep the whole log from being written again.
  ActivityEntry entry{
      .id = platform::newUuidText(),
      .at = services_.wall.now(),
      .platformName = platform::validUtf8(platformName),
      .summary = platform::validUtf8(summary),
      .kind = fields.kind,
      .connectionId = validText(std::move(fields.connectionId)),
      .note = validText(std::move(fields.note)),
      .detail = validText(std::move(fields.detail)),
      .count = std::nullopt,
      .agentName = validText(std::move(fields.agentName)),
  };
  std::vector<ActivityEntry> activity;
  activity.reserve(activity_.size() + 1);
  activity.push_back(std::move(entry));
  activity.insert(activity.end(), activity_.begin(), activity_.end());
  assignActivity(std::move(activity));
  if (activity_.size() > kActivityCap) {
    std::vector<ActivityEntry> trimmed = activity_;
    trimmed.resize(kActivityCap);
    assignActivity(std::move(trimmed));
  }
  writeActivity();
}

void AgentState::logLooked(std::string platformName, std::optional<std::string> connectionId,
                           std::optional<std::string> agentName, platform::WallTime at) {
  if (!activity_.empty()) {
    const ActivityEntry& newest = activity_.front();
    // A look earlier than the entry (the clock went back) also folds in.
    if (newest.kind == ActivityKind::screen && newest.connectionId == connectionId &&
        newest.agentName == agentName && lessThanAfter(at, newest.at, kLookMergeWindow)) {
      std::vector<ActivityEntry> activity = activity_;
      ActivityEntry& merged = activity.front();
      const std::int64_t count = merged.count.value_or(1);
      // A stored count may be anything; it stops at the largest value.
      merged.count = count == std::numeric_limits<std::int64_t>::max() ? count : count + 1;
      merged.at = at;
      assignActivity(std::move(activity));
      writeActivity();
      return;
    }
  }
  log(std::move(platformName), L("activity.looked"),
      {.kind = ActivityKind::screen,
       .connectionId = std::move(connectionId),
       .agentName = std::move(agentName)});
}

}  // namespace kelvo
