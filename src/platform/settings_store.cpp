#include "platform/settings_store.hpp"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>

#include <boost/json/value.hpp>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/base64.hpp"
#include "base/json_text.hpp"
#include "base/posix_file.hpp"

namespace kelvo::platform {

bool operator==(const SettingsValue& a, const SettingsValue& b) {
  return a.storage_ == b.storage_;
}

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

constexpr std::string_view kDataKey = "$data";
constexpr std::size_t kMaxFileBytes = 64 * 1024 * 1024;
// Arrays a setter accepts; the reader allows more, so whatever was written reads back.
constexpr std::size_t kMaxArrayDepth = 32;
constexpr std::size_t kReadDepth = 64;

// ---- values <-> JSON ----

std::optional<SettingsValue> decode(const json::value& raw) {
  switch (raw.kind()) {
    case json::kind::bool_:
      return SettingsValue(raw.get_bool());
    case json::kind::int64:
      return SettingsValue(raw.get_int64());
    case json::kind::double_:
      if (!std::isfinite(raw.get_double())) return std::nullopt;
      return SettingsValue(raw.get_double());
    case json::kind::string:
      return SettingsValue(std::string(raw.get_string()));
    case json::kind::array: {
      SettingsValue::Array elements;
      elements.reserve(raw.get_array().size());
      for (const json::value& element : raw.get_array()) {
        auto decoded = decode(element);
        if (!decoded) return std::nullopt;  // one unreadable element spoils the array
        elements.push_back(std::move(*decoded));
      }
      return SettingsValue(std::move(elements));
    }
    case json::kind::object: {
      const json::object& object = raw.get_object();
      const json::value* base64 = object.if_contains(kDataKey);
      if (object.size() != 1 || base64 == nullptr || !base64->is_string()) return std::nullopt;
      auto bytes = base::base64Decode(base64->get_string());
      if (!bytes) return std::nullopt;
      return SettingsValue(SettingsData{std::move(*bytes)});
    }
    case json::kind::uint64:  // beyond the 64-bit signed range
    case json::kind::null:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<json::value> encode(const SettingsValue& value, std::size_t depthLeft) {
  return std::visit(
      [&](const auto& held) -> std::optional<json::value> {
        using T = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t>) {
          return json::value(held);
        } else if constexpr (std::is_same_v<T, double>) {
          if (!std::isfinite(held)) return std::nullopt;
          return json::value(held);
        } else if constexpr (std::is_same_v<T, std::string>) {
          if (!base::isValidUtf8(held)) return std::nullopt;
          return json::value(json::string(held));
        } else if constexpr (std::is_same_v<T, SettingsData>) {
          json::object object;
          object.emplace(kDataKey, base::base64Encode(
                                       {reinterpret_cast<const std::uint8_t*>(held.bytes.data()),
                                        held.bytes.size()}));
          return json::value(std::move(object));
        } else {
          if (depthLeft == 0) return std::nullopt;
          json::array array;
          array.reserve(held.size());
          for (const SettingsValue& element : held) {
            auto encoded = encode(element, depthLeft - 1);
            if (!encoded) return std::nullopt;
            array.push_back(std::move(*encoded));
          }
          return json::value(std::move(array));
        }
      },
      value.storage());
}

// ---- file access ----

enum class LoadState { missing, loaded, unreadable };

struct Loaded {
  LoadState state = LoadState::missing;
  std::map<std::string, json::value, std::less<>> entries;
};

Loaded load(const fs::path& file) {
  Loaded result;
  if (file.empty()) return result;
  // O_NONBLOCK so that a FIFO in the file's place cannot hang us.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno != ENOENT) result.state = LoadState::unreadable;
    return result;
  }
  result.state = LoadState::unreadable;
  std::string text;
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  while (ok) {
    std::array<char, 65536> buffer{};
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || text.size() + static_cast<std::size_t>(n) > kMaxFileBytes) ok = false;
    if (n <= 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!ok) return result;
  auto parsed = base::readJson(text, kReadDepth);
  if (!parsed || !parsed->is_object()) return result;
  for (auto& member : parsed->get_object()) {
    result.entries.insert_or_assign(std::string(member.key()), std::move(member.value()));
  }
  result.state = LoadState::loaded;
  return result;
}

std::string utcStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  ::gmtime_r(&now, &parts);
  std::array<char, 32> buffer{};
  const std::size_t n = std::strftime(buffer.data(), buffer.size(), "%Y%m%dT%H%M%SZ", &parts);
  return std::string(buffer.data(), n);
}

// Renames an unreadable file out of the way: where it went, an empty path when it is gone
// already, nothing when it stays (then there is something left to lose).
std::optional<fs::path> setAside(const fs::path& file) {
  const std::string base = file.string() + ".unreadable-" + utcStamp();
  std::string target = base;
  struct stat info {};
  for (int n = 1; ::lstat(target.c_str(), &info) == 0; ++n) target = base + "-" + std::to_string(n);
  if (::rename(file.c_str(), target.c_str()) == 0) return fs::path(target);
  if (errno == ENOENT) return fs::path();
  return std::nullopt;
}

// Replaces the file with `text` so that readers see either the old or the new contents.
bool replaceFile(const fs::path& file, std::string_view text) {
  if (file.empty() || !base::makePrivateFolders(file.parent_path())) return false;
  return base::replaceFileAtomically(file, text);
}

template <class T>
std::optional<T> extract(const std::optional<SettingsValue>& value) {
  if (!value) return std::nullopt;
  if (const T* held = value->as<T>()) return *held;
  return std::nullopt;
}

}  // namespace

struct SettingsStore::Impl {
  fs::path file;
  mutable std::mutex mutex;
  std::map<std::string, json::value, std::less<>> entries;
  // The file on disk was unreadable: move it aside before replacing it. Guarded by writeMutex.
  bool setAsidePending = false;
  // Coalesced writes: where they are scheduled, whether memory is ahead of the
  // file, and whether a write is already scheduled.
  WriteScheduler schedule;
  bool dirty = false;
  bool writeScheduled = false;
  // Data values set with setDataLater whose bytes are not made yet; they take the place of the
  // entries of the same keys.
  std::map<std::string, std::function<std::string()>, std::less<>> later;

  // Called with the mutex held: makes the bytes of a data value set for later.
  void makeLater(std::string_view key) {
    const auto found = later.find(key);
    if (found == later.end()) return;
    std::string name = found->first;  // `key` may be the node's own
    const std::function<std::string()> bytes = std::move(found->second);
    later.erase(found);
    if (auto encoded = encode(SettingsValue(SettingsData{bytes()}), kMaxArrayDepth)) {
      entries.insert_or_assign(std::move(name), std::move(*encoded));
    }
  }

  // Called with the mutex held: a change of `key` replaces a value set for later.
  void dropLater(std::string_view key) {
    if (const auto found = later.find(key); found != later.end()) later.erase(found);
  }

  const json::value* find(std::string_view key) {
    makeLater(key);
    const auto found = entries.find(key);
    return found == entries.end() ? nullptr : &found->second;
  }

  std::optional<SettingsValue> decoded(std::string_view key) {
    std::lock_guard lock(mutex);
    const json::value* raw = find(key);
    return raw ? decode(*raw) : std::nullopt;
  }

  // Orders the writes: held from taking the text until the file is replaced, so a later write
  // always holds a later state. `mutex` is held only while the text is taken, so readers and
  // setters never wait for the disk (the rename and fsync run on whichever thread writes).
  // Taken before `mutex`, never while holding it.
  std::mutex writeMutex;

  // Called with the mutex held: the file's text, or nothing when an entry cannot be written.
  std::optional<std::string> text() {
    while (!later.empty()) makeLater(later.begin()->first);
    std::string text = "{";
    bool first = true;
    for (const auto& [key, value] : entries) {
      auto keyText = base::writeJson(json::value(json::string(key)));
      auto valueText = base::writeJson(value, kReadDepth);
      if (!keyText || !valueText) return std::nullopt;
      text += first ? "\n  " : ",\n  ";
      first = false;
      text += *keyText;
      text += ": ";
      text += *valueText;
    }
    text += first ? "}\n" : "\n}\n";
    return text;
  }

  // Writes the changes made since the last write, if any; true when the file holds them.
  // `scheduled`: this is the scheduled write, after which a change schedules the next one.
  bool writeChanges(bool scheduled) {
    std::lock_guard writing(writeMutex);
    std::optional<std::string> contents;
    {
      std::lock_guard lock(mutex);
      if (scheduled) writeScheduled = false;
      if (!dirty) return true;
      dirty = false;
      contents = text();
    }
    if (!contents) return false;
    if (setAsidePending) {
      if (!setAside(file)) return false;  // never overwrite what could not be read
      setAsidePending = false;
    }
    return replaceFile(file, *contents);
  }

  std::optional<fs::path> keepUnreadableAside() {
    std::lock_guard writing(writeMutex);
    if (!setAsidePending) return std::nullopt;
    const std::optional<fs::path> kept = setAside(file);
    if (!kept) return file;  // it stays where it is, and no write replaces it
    setAsidePending = false;
    if (kept->empty()) return std::nullopt;  // gone meanwhile: nothing was kept
    return kept;
  }

  // Called with the mutex held after a change. With coalesced writes, schedules one unless
  // one is pending (`scheduleNow`: the caller does so once the mutex is released); without,
  // the caller writes at once (`writeNow`).
  void changed(bool& scheduleNow, bool& writeNow) {
    dirty = true;
    if (!schedule) {
      writeNow = true;
      return;
    }
    scheduleNow = !writeScheduled;
    writeScheduled = true;
  }

  // After a change, with the mutex released: true when the file holds the change or a write
  // is scheduled for it.
  static bool afterChange(const std::shared_ptr<Impl>& impl, bool scheduleNow, bool writeNow) {
    if (scheduleNow) scheduleWrite(impl);
    return writeNow ? impl->writeChanges(false) : true;
  }

  static void scheduleWrite(const std::shared_ptr<Impl>& impl) {
    std::weak_ptr<Impl> weak = impl;
    impl->schedule([weak] {
      if (auto self = weak.lock()) self->writeChanges(true);
    });
  }
};

SettingsStore::SettingsStore(std::filesystem::path file) : impl_(std::make_shared<Impl>()) {
  impl_->file = std::move(file);
  Loaded loaded = load(impl_->file);
  impl_->entries = std::move(loaded.entries);
  impl_->setAsidePending = loaded.state == LoadState::unreadable;
}

SettingsStore::~SettingsStore() {
  flush();
}

SettingsStore& SettingsStore::standard() {
  static SettingsStore store(defaultPath());
  return store;
}

std::filesystem::path SettingsStore::defaultPath() {
  if (const char* file = std::getenv("KELVO_SETTINGS_FILE"); file != nullptr && *file != '\0') {
    return fs::path(file);
  }
  const fs::path name = fs::path("kelvo") / "defaults.json";
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/') {
    return fs::path(config) / name;
  }
  if (const auto home = base::homeFolder()) return *home / ".config" / name;
  return {};  // nowhere to keep settings: values live in memory only
}

const std::filesystem::path& SettingsStore::path() const {
  return impl_->file;
}

std::optional<SettingsValue> SettingsStore::get(std::string_view key) const {
  return impl_->decoded(key);
}

std::optional<bool> SettingsStore::getBool(std::string_view key) const {
  return extract<bool>(get(key));
}

std::optional<std::string> SettingsStore::getString(std::string_view key) const {
  return extract<std::string>(get(key));
}

std::optional<std::int64_t> SettingsStore::getInteger(std::string_view key) const {
  return extract<std::int64_t>(get(key));
}

std::optional<double> SettingsStore::getDouble(std::string_view key) const {
  const auto value = get(key);
  if (!value) return std::nullopt;
  if (const auto* integer = value->as<std::int64_t>()) return static_cast<double>(*integer);
  if (const auto* real = value->as<double>()) return *real;
  return std::nullopt;
}

std::optional<SettingsValue::Array> SettingsStore::getArray(std::string_view key) const {
  return extract<SettingsValue::Array>(get(key));
}

std::optional<std::string> SettingsStore::getData(std::string_view key) const {
  auto data = extract<SettingsData>(get(key));
  if (!data) return std::nullopt;
  return std::move(data->bytes);
}

std::optional<std::string> SettingsStore::entryText(std::string_view key) const {
  std::lock_guard lock(impl_->mutex);
  const json::value* raw = impl_->find(key);
  if (raw == nullptr) return std::nullopt;
  return base::writeJson(*raw, kReadDepth);
}

bool SettingsStore::set(std::string_view key, const SettingsValue& value) {
  if (!base::isValidUtf8(key)) return false;
  auto encoded = encode(value, kMaxArrayDepth);
  if (!encoded) return false;
  bool scheduleNow = false;
  bool writeNow = false;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->dropLater(key);
    impl_->entries.insert_or_assign(std::string(key), std::move(*encoded));
    impl_->changed(scheduleNow, writeNow);
  }
  return Impl::afterChange(impl_, scheduleNow, writeNow);
}

bool SettingsStore::setDataLater(std::string_view key, std::function<std::string()> bytes) {
  if (!base::isValidUtf8(key) || !bytes) return false;
  bool scheduleNow = false;
  bool writeNow = false;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->later.insert_or_assign(std::string(key), std::move(bytes));
    impl_->changed(scheduleNow, writeNow);
  }
  return Impl::afterChange(impl_, scheduleNow, writeNow);
}

bool SettingsStore::remove(std::string_view key) {
  bool scheduleNow = false;
  bool writeNow = false;
  {
    std::lock_guard lock(impl_->mutex);
    const bool wasLater = impl_->later.contains(key);
    impl_->dropLater(key);
    const auto found = impl_->entries.find(key);
    if (found == impl_->entries.end() && !wasLater) return true;
    if (found != impl_->entries.end()) impl_->entries.erase(found);
    impl_->changed(scheduleNow, writeNow);
  }
  return Impl::afterChange(impl_, scheduleNow, writeNow);
}

void SettingsStore::coalesceWrites(WriteScheduler schedule) {
  std::lock_guard lock(impl_->mutex);
  impl_->schedule = std::move(schedule);
}

std::optional<std::filesystem::path> SettingsStore::keepUnreadableAside() {
  return impl_->keepUnreadableAside();
}

bool SettingsStore::flush() {
  return impl_->writeChanges(false);
}

}  // namespace kelvo::platform
