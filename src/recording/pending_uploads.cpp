#include "recording/pending_uploads.hpp"

#include <cmath>
#include <optional>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "platform/settings_store.hpp"
#include "protocol/json_error.hpp"
#include "protocol/json_value.hpp"

namespace kelvo::PendingUploads {

namespace {

std::optional<PendingUpload> read(const boost::json::value& element) {
  const auto* object = element.if_object();
  if (object == nullptr) return std::nullopt;
  const auto* path = object->if_contains("path");
  const auto* connectionId = object->if_contains("connectionId");
  const auto* duration = object->if_contains("durationSec");
  const auto* attempts = object->if_contains("attempts");
  if (path == nullptr || !path->is_string() || connectionId == nullptr ||
      !connectionId->is_string() || duration == nullptr || !duration->is_number() ||
      attempts == nullptr) {
    return std::nullopt;
  }
  PendingUpload item;
  item.path = std::string(path->as_string());
  item.connectionId = std::string(connectionId->as_string());
  item.durationSec = duration->to_number<double>();
  if (attempts->is_int64()) {
    item.attempts = attempts->as_int64();
  } else if (attempts->is_uint64()) {
    // Larger than any count this program writes; kept as the largest it can hold.
    item.attempts = INT64_MAX;
  } else {
    return std::nullopt;
  }
  return item;
}

}  // namespace

std::string encode(const std::vector<PendingUpload>& items) {
  boost::json::array array;
  array.reserve(items.size());
  for (const auto& item : items) {
    boost::json::object element{
        {"path", item.path},
        {"connectionId", item.connectionId},
        {"durationSec", std::isfinite(item.durationSec) ? item.durationSec : 0.0},
        {"attempts", item.attempts},
    };
    // A text that is not UTF-8 cannot be written as JSON: that item alone is left out.
    try {
      (void)json::serialize(element);
    } catch (const json::WriteError&) {
      continue;
    }
    array.push_back(std::move(element));
  }
  return json::serialize(array);
}

std::vector<PendingUpload> decode(std::string_view bytes) {
  auto document = json::parse(bytes);
  if (!document || !document->is_array()) return {};
  std::vector<PendingUpload> items;
  for (const auto& element : document->as_array()) {
    if (auto item = read(element)) items.push_back(std::move(*item));
  }
  return items;
}

std::vector<PendingUpload> load(const platform::SettingsStore& settings) {
  const auto bytes = settings.getData(kKey);
  if (!bytes) return {};
  return decode(*bytes);
}

void save(platform::SettingsStore& settings, const std::vector<PendingUpload>& items) {
  settings.setData(kKey, encode(items));
}

}  // namespace kelvo::PendingUploads
