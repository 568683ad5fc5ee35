#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

namespace platform {
class SettingsStore;
}

// One recording waiting for its upload.
struct PendingUpload {
  std::string path;  // absolute; identifies the item in the queue
  std::string connectionId;
  double durationSec = 0;
  std::int64_t attempts = 0;  // failed attempts so far
  friend bool operator==(const PendingUpload&, const PendingUpload&) = default;
};

// The queue of pending uploads, kept in the settings as one data value: the UTF-8 JSON array of
// {"path", "connectionId", "durationSec", "attempts"} objects in queue order.
namespace PendingUploads {

inline constexpr std::string_view kKey = "kelvo.recording.pendingUploads";

// The stored queue. An absent value or one that is not a JSON array reads as empty; an element
// that cannot be read (a key missing or of the wrong type) is left out and the others are kept,
// so one damaged element never costs the rest of the queue at the next save.
std::vector<PendingUpload> load(const platform::SettingsStore& settings);
// Replaces the stored queue. A duration that JSON cannot hold (not finite) is stored as 0.
void save(platform::SettingsStore& settings, const std::vector<PendingUpload>& items);

// The queue's JSON text, and the items read from such a text (rules of load()).
std::string encode(const std::vector<PendingUpload>& items);
std::vector<PendingUpload> decode(std::string_view bytes);

}  // namespace PendingUploads

}  // namespace kelvo
