#include "app/stored_list.hpp"

#include "base/uuid_text.hpp"

namespace kelvo::stored {

std::string unreadableKey(std::string_view key) {
  return std::string(key) + ".unreadable";
}

void keepUnreadable(platform::SettingsStore& settings, std::string_view key,
                    const std::string& bytes) {
  const std::string side = unreadableKey(key);
  platform::SettingsValue::Array kept =
      settings.getArray(side).value_or(platform::SettingsValue::Array{});
  const platform::SettingsValue value(platform::SettingsData{bytes});
  for (const auto& entry : kept) {
    if (entry == value) return;
  }
  kept.push_back(value);
  settings.setArray(side, std::move(kept));
}

std::string readUuid(const json::ObjectReader& reader, std::string_view key) {
  const std::string text = reader.required<std::string>(key);
  std::optional<std::string> uuid = base::canonicalUuidText(text);
  if (!uuid) {
    json::CodingPath path = reader.path();
    path.emplace_back(std::in_place_index<0>, std::string(key));
    throw json::ReadError(json::ReadError::Kind::dataCorrupted, std::move(path),
                          "Attempted to decode UUID from invalid UUID string.");
  }
  return std::move(*uuid);
}

base::WallTime readTime(const json::ObjectReader& reader, std::string_view key) {
  return base::fromSecondsSinceReferenceDate(reader.required<double>(key));
}

}  // namespace kelvo::stored
