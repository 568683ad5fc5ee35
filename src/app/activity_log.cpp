#include "app/activity_log.hpp"

#include <limits>

#include "base/text.hpp"
#include "base/uuid_text.hpp"
#include "platform/localization.hpp"

namespace kelvo {
namespace {

std::optional<std::string> validText(std::optional<std::string> text) {
  if (text) *text = base::validUtf8(*text);
  return text;
}

// Whether `later` is less than `window` after `earlier` (also when it is
// before it), without overflowing on stored times at the ends of the range.
bool lessThanAfter(base::WallTime later, base::WallTime earlier, std::chrono::seconds window) {
  base::WallTime::rep difference = 0;
  if (__builtin_sub_overflow(later.time_since_epoch().count(), earlier.time_since_epoch().count(),
                             &difference)) {
    return later < earlier;
  }
  return base::WallTime::duration(difference) < window;
}

}  // namespace

ActivityLog::ActivityLog(ActivityLogStorage& storage, platform::WallClock& wall,
                         Published published)
    : storage_(storage), wall_(wall), published_(std::move(published)) {}

void ActivityLog::changed(ActivityLogChange change) {
  storage_.store(entries_, change);
  if (published_) published_(entries_, change);
}

void ActivityLog::restore() {
  entries_ = storage_.load();
  if (published_) published_(entries_, ActivityLogChange::replaced);
}

void ActivityLog::log(std::string platformName, std::string summary, ActivityLogFields fields) {
  // Texts are made valid UTF-8 so that one bad byte from outside can never
  // keep the whole log from being written again.
  ActivityEntry entry{
      .id = base::newUuidText(),
      .at = wall_.now(),
      .platformName = base::validUtf8(platformName),
      .summary = base::validUtf8(summary),
      .kind = fields.kind,
      .connectionId = validText(std::move(fields.connectionId)),
      .note = validText(std::move(fields.note)),
      .detail = validText(std::move(fields.detail)),
      .count = std::nullopt,
      .agentName = validText(std::move(fields.agentName)),
  };
  // Trimmed first, so the insertion below moves at most 499 entries and never reallocates
  // once the log is full.
  if (entries_.size() >= kCap) entries_.resize(kCap - 1);
  entries_.insert(entries_.begin(), std::move(entry));
  changed(ActivityLogChange::added);
}

void ActivityLog::logLooked(std::string platformName, std::optional<std::string> connectionId,
                            std::optional<std::string> agentName, base::WallTime at) {
  if (!entries_.empty()) {
    ActivityEntry& newest = entries_.front();
    // A look earlier than the entry (the clock went back) also folds in.
    if (newest.kind == ActivityKind::screen && newest.connectionId == connectionId &&
        newest.agentName == agentName && lessThanAfter(at, newest.at, kLookMergeWindow)) {
      const std::int64_t count = newest.count.value_or(1);
      // A stored count may be anything; it stops at the largest value.
      newest.count = count == std::numeric_limits<std::int64_t>::max() ? count : count + 1;
      newest.at = at;
      changed(ActivityLogChange::newestChanged);
      return;
    }
  }
  log(std::move(platformName), L("activity.looked"),
      {.kind = ActivityKind::screen,
       .connectionId = std::move(connectionId),
       .agentName = std::move(agentName)});
}

void ActivityLog::rename(const std::map<std::string, std::string>& byConnectionId,
                         const std::map<std::string, std::string>& byOldName) {
  bool entriesChanged = false;
  for (ActivityEntry& entry : entries_) {
    const std::string* newName = nullptr;
    if (entry.connectionId) {
      if (auto found = byConnectionId.find(*entry.connectionId); found != byConnectionId.end()) {
        newName = &found->second;
      }
    }
    if (newName == nullptr && !byOldName.empty()) {
      if (auto found = byOldName.find(entry.platformName); found != byOldName.end()) {
        newName = &found->second;
      }
    }
    if (newName != nullptr && *newName != entry.platformName) {
      entry.platformName = *newName;
      entriesChanged = true;
    }
  }
  if (entriesChanged) storage_.store(entries_, ActivityLogChange::replaced);
  if (published_) published_(entries_, ActivityLogChange::replaced);
}

void ActivityLog::reword(const std::function<bool(ActivityEntry&)>& reword) {
  bool entriesChanged = false;
  for (ActivityEntry& entry : entries_) entriesChanged = reword(entry) || entriesChanged;
  if (!entriesChanged) return;
  storage_.store(entries_, ActivityLogChange::replaced);
  if (published_) published_(entries_, ActivityLogChange::replaced);
}

}  // namespace kelvo
