#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/reference_date.hpp"
#include "platform/settings_store.hpp"
#include "protocol/json_coding.hpp"
#include "protocol/json_value.hpp"

// The lists the shared state keeps in the settings: each one data value holding
// the UTF-8 JSON text of an array of records.
namespace kelvo::stored {

// Writes the whole list under `key`, replacing what was there. When the list
// cannot be encoded nothing is written and the stored value stays; write
// errors are ignored (the list in memory stays as it is).
template <class Record>
void persist(platform::SettingsStore& settings, std::string_view key,
             const std::vector<Record>& list) {
  std::string bytes;
  try {
    bytes = json::serialize(json::toJson(list));
  } catch (const std::exception&) {
    return;
  }
  settings.setData(key, std::move(bytes));
}

// The side key that keeps the original text of an unreadable stored list:
// "<key>.unreadable", an array of data values, oldest first.
std::string unreadableKey(std::string_view key);

// Keeps `bytes`, the stored value of `key` that could not be read, under
// unreadableKey(key) unless that array holds them already, so the next write of
// the list does not lose them (a newer version's records, a damaged file).
void keepUnreadable(platform::SettingsStore& settings, std::string_view key,
                    const std::string& bytes);

// The list stored under `key`; nothing when there is none or it cannot be read
// as a whole (not a data value, not JSON, not an array, or any one bad element).
// An unreadable value's text is first kept aside (keepUnreadable): the data's
// bytes, or the entry's JSON text when it is no readable data value.
template <class Record>
std::optional<std::vector<Record>> restore(platform::SettingsStore& settings,
                                           std::string_view key) {
  const std::optional<std::string> bytes = settings.getData(key);
  if (!bytes) {
    // Present but not a readable data value (another type, bad base64): its text as stored.
    if (auto text = settings.entryText(key)) keepUnreadable(settings, key, *text);
    return std::nullopt;
  }
  if (auto document = json::parse(*bytes)) {
    try {
      return json::fromJson<std::vector<Record>>(*document);
    } catch (const json::ReadError&) {
    }
  }
  keepUnreadable(settings, key, *bytes);
  return std::nullopt;
}

// A required UUID text (either letter case, returned upper-case). Throws
// json::ReadError for anything else.
std::string readUuid(const json::ObjectReader& reader, std::string_view key);

// A required time as seconds since 2001-01-01 UTC (any JSON number).
base::WallTime readTime(const json::ObjectReader& reader, std::string_view key);

}  // namespace kelvo::stored
