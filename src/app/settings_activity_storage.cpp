#include "app/settings_activity_storage.hpp"

#include <exception>

#include "app/stored_list.hpp"
#include "protocol/json_coding.hpp"
#include "protocol/json_value.hpp"

namespace kelvo {
namespace {

// The entry's text as the whole list's encoding holds it; empty when it cannot be encoded.
std::shared_ptr<const std::string> encode(const ActivityEntry& entry) {
  try {
    return std::make_shared<const std::string>(json::serialize(json::toJson(entry)));
  } catch (const std::exception&) {
    return std::make_shared<const std::string>();
  }
}

// The list's text: the entries' texts joined as a JSON array.
std::string joined(const std::vector<std::shared_ptr<const std::string>>& texts) {
  std::size_t size = 2;
  for (const auto& text : texts) size += text->size() + 1;
  std::string list;
  list.reserve(size);
  list += '[';
  for (const auto& text : texts) {
    if (list.size() > 1) list += ',';
    list += *text;
  }
  list += ']';
  return list;
}

}  // namespace

SettingsActivityStorage::SettingsActivityStorage(platform::SettingsStore& settings)
    : settings_(settings) {}

std::vector<ActivityEntry> SettingsActivityStorage::load() {
  std::vector<ActivityEntry> entries =
      stored::restore<ActivityEntry>(settings_, kKey).value_or(std::vector<ActivityEntry>{});
  encodeAll(entries);
  return entries;
}

void SettingsActivityStorage::encodeAll(const std::vector<ActivityEntry>& entries) {
  texts_.clear();
  unencodable_ = 0;
  for (const ActivityEntry& entry : entries) {
    texts_.push_back(encode(entry));
    if (texts_.back()->empty()) ++unencodable_;
  }
}

void SettingsActivityStorage::store(const std::vector<ActivityEntry>& entries, Change change) {
  const auto drop = [this](const std::shared_ptr<const std::string>& text) {
    if (text->empty()) --unencodable_;
  };
  if (change == Change::added && texts_.size() + 1 >= entries.size() && !entries.empty()) {
    while (texts_.size() >= entries.size()) {
      drop(texts_.back());
      texts_.pop_back();
    }
    texts_.push_front(encode(entries.front()));
    if (texts_.front()->empty()) ++unencodable_;
  } else if (change == Change::newestChanged && texts_.size() == entries.size() &&
             !entries.empty()) {
    drop(texts_.front());
    texts_.front() = encode(entries.front());
    if (texts_.front()->empty()) ++unencodable_;
  } else {
    encodeAll(entries);
  }
  if (unencodable_ > 0) return;  // the stored value stays
  settings_.setDataLater(
      kKey, [texts = std::vector(texts_.begin(), texts_.end())] { return joined(texts); });
}

}  // namespace kelvo
