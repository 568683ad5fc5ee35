#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/activity_entry.hpp"
#include "platform/clock.hpp"

namespace kelvo {

// The optional fields of a new activity-log entry; designated initialisers name
// the ones given: {.kind = ActivityKind::server, .note = reason}.
struct ActivityLogFields {
  std::optional<ActivityKind> kind = std::nullopt;
  std::optional<std::string> connectionId = std::nullopt;
  std::optional<std::string> note = std::nullopt;
  std::optional<std::string> detail = std::nullopt;
  std::optional<std::string> agentName = std::nullopt;
};

// How the log's list changed, so that a storage writes and a view redraws only what changed.
enum class ActivityLogChange {
  added,          // one new entry at the front; the others are the previous ones, cut at the end
  newestChanged,  // only the front entry differs
  replaced,       // anything else
};

// Where the activity log is kept between runs. The log tells it every change as it is made,
// with how the list changed, so that a storage can write only what changed.
class ActivityLogStorage {
 public:
  using Change = ActivityLogChange;

  virtual ~ActivityLogStorage() = default;

  // The stored entries, newest first, as stored; empty when there are none or they cannot be
  // read.
  virtual std::vector<ActivityEntry> load() = 0;
  // The log is now `entries` (newest first), reached from the previous call by `change`.
  virtual void store(const std::vector<ActivityEntry>& entries, Change change) = 0;
};

// The owner's activity log: newest entry first, at most 500 after an insertion (a longer
// stored log is taken as it is), screen looks of one agent folded into one entry.
//
// Used on the main thread only; the storage and the clock must outlive it. Every change is
// handed to the storage before `published` is called with the new list and how it changed
// (restoring publishes a replaced list and stores nothing).
class ActivityLog final {
 public:
  using Entries = std::vector<ActivityEntry>;
  using Published = std::function<void(const Entries&, ActivityLogChange)>;

  static constexpr std::size_t kCap = 500;
  static constexpr std::chrono::seconds kLookMergeWindow{120};

  ActivityLog(ActivityLogStorage& storage, platform::WallClock& wall, Published published);

  const Entries& entries() const { return entries_; }

  // Replaces the entries with the stored ones.
  void restore();

  // Adds an entry (new id, current time, no count) at the front and keeps the 500 newest.
  // Texts are made valid UTF-8.
  void log(std::string platformName, std::string summary, ActivityLogFields fields = {});

  // An agent looked at the screen at `at`: folded into the newest entry when that is a look of
  // the same connection and agent less than 120 s earlier (or later), else logged as a new
  // entry.
  void logLooked(std::string platformName, std::optional<std::string> connectionId,
                 std::optional<std::string> agentName, base::WallTime at);

  // Gives entries new platform names: an entry of a connection in `byConnectionId` takes that
  // name, any other whose name is in `byOldName` takes the new one. Always published; stored
  // only when an entry changed.
  void rename(const std::map<std::string, std::string>& byConnectionId,
              const std::map<std::string, std::string>& byOldName);

  // Lets `reword` change the texts of stored entries in place (it returns whether it changed
  // the entry); stored and published when one changed.
  void reword(const std::function<bool(ActivityEntry&)>& reword);

 private:
  void changed(ActivityLogChange change);

  ActivityLogStorage& storage_;
  platform::WallClock& wall_;
  Published published_;
  Entries entries_;
};

}  // namespace kelvo
