#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/activity_log.hpp"
#include "platform/settings_store.hpp"

namespace kelvo {

// The activity log in the settings: one data value under "kelvo.activity" holding the UTF-8
// JSON text of the array of entries, newest first.
//
// Keeps the JSON text of each entry, so that a change encodes only the entries it touched. The
// settings get the list as a value made later (SettingsStore::setDataLater) from the entries'
// texts as they are now: the list's text is joined, and encoded for the file, where the settings
// write it (or read it back), so a change costs this thread only the entry it touched, however
// long the log. An entry that cannot be encoded keeps the stored value as it is until it is gone.
//
// Main thread only, like the log. The settings must outlive it.
class SettingsActivityStorage final : public ActivityLogStorage {
 public:
  static constexpr std::string_view kKey = "kelvo.activity";

  explicit SettingsActivityStorage(platform::SettingsStore& settings);

  // An unreadable stored value is first kept aside (stored::keepUnreadable).
  std::vector<ActivityEntry> load() override;
  void store(const std::vector<ActivityEntry>& entries, Change change) override;

 private:
  void encodeAll(const std::vector<ActivityEntry>& entries);

  platform::SettingsStore& settings_;
  // The JSON text of each entry of the last stored list, in its order; an empty text for one
  // that could not be encoded. Shared, never changed, with the values handed to the settings.
  std::deque<std::shared_ptr<const std::string>> texts_;
  std::size_t unencodable_ = 0;
};

}  // namespace kelvo
