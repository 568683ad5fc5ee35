#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace kelvo::platform {

// Raw bytes stored as a data value (kept apart from text).
struct SettingsData {
  std::string bytes;
  friend bool operator==(const SettingsData&, const SettingsData&) = default;
};

// One value of the settings store: a Boolean, a 64-bit integer, a double, a
// text, data (bytes) or an array of such values.
class SettingsValue {
 public:
  using Array = std::vector<SettingsValue>;
  using Storage = std::variant<bool, std::int64_t, double, std::string, SettingsData, Array>;

  SettingsValue(bool value) : storage_(value) {}  // NOLINT: implicit on purpose
  template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool>) SettingsValue(I value)
      : storage_(static_cast<std::int64_t>(value)) {}                      // NOLINT
  SettingsValue(double value) : storage_(value) {}                         // NOLINT
  SettingsValue(std::string value) : storage_(std::move(value)) {}         // NOLINT
  SettingsValue(std::string_view value) : storage_(std::string(value)) {}  // NOLINT
  SettingsValue(const char* value) : storage_(std::string(value)) {}       // NOLINT
  SettingsValue(SettingsData value) : storage_(std::move(value)) {}        // NOLINT
  SettingsValue(Array value) : storage_(std::move(value)) {}               // NOLINT

  const Storage& storage() const { return storage_; }
  // The value if it holds a T, else null.
  template <class T>
  const T* as() const {
    return std::get_if<T>(&storage_);
  }

  friend bool operator==(const SettingsValue& a, const SettingsValue& b);

 private:
  Storage storage_;
};

// The user defaults: small named values kept in one JSON file (format and
// location in docs/settings.md).
//
// The file is read once, at construction, and rewritten whole (temporary file
// in the same folder, fsync, rename; mode 0600) on every change, so it always
// holds either the old or the new contents. After coalesceWrites(), changes
// made close together share one such rewrite. Entries this store cannot read
// (other JSON types, bad base64) are kept and written back untouched. A file
// that is not readable JSON is moved aside to "<name>.unreadable-<UTC time>"
// before the first write, and the store starts empty.
//
// Getters give nothing when the key is absent or its value is not of the asked
// type or is unreadable. Setters change the value in memory and return whether
// it reached the disk (with coalesced writes: whether it was taken); a write
// error is otherwise ignored (the value stays changed in memory). A value the file cannot hold
// (text or key that is not UTF-8, non-finite double, arrays nested deeper than 32) is refused:
// nothing changes and the setter returns false.
//
// All members may be called from any thread.
class SettingsStore {
 public:
  // Runs `write` later, once, on some thread (typically posts it to the main loop).
  using WriteScheduler = std::function<void(std::function<void()> write)>;

  // A store over the given file (created with its folders on the first write).
  explicit SettingsStore(std::filesystem::path file);
  // Writes a pending change.
  ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // The process-wide store over defaultPath(), created on first use.
  static SettingsStore& standard();

  // $KELVO_SETTINGS_FILE when set; else $XDG_CONFIG_HOME/kelvo/defaults.json
  // (an absolute XDG_CONFIG_HOME only); else ~/.config/kelvo/defaults.json.
  static std::filesystem::path defaultPath();

  const std::filesystem::path& path() const;

  std::optional<SettingsValue> get(std::string_view key) const;
  std::optional<bool> getBool(std::string_view key) const;
  std::optional<std::string> getString(std::string_view key) const;
  std::optional<std::int64_t> getInteger(std::string_view key) const;
  // Also reads integers, converted to double.
  std::optional<double> getDouble(std::string_view key) const;
  std::optional<SettingsValue::Array> getArray(std::string_view key) const;
  std::optional<std::string> getData(std::string_view key) const;
  // The JSON text of the entry under `key` as the file holds it, whatever its type and whether
  // or not a getter can read it; nothing when the key is absent.
  std::optional<std::string> entryText(std::string_view key) const;

  bool set(std::string_view key, const SettingsValue& value);
  bool setBool(std::string_view key, bool value) { return set(key, SettingsValue(value)); }
  bool setString(std::string_view key, std::string value) {
    return set(key, SettingsValue(std::move(value)));
  }
  bool setInteger(std::string_view key, std::int64_t value) {
    return set(key, SettingsValue(value));
  }
  bool setDouble(std::string_view key, double value) { return set(key, SettingsValue(value)); }
  bool setArray(std::string_view key, SettingsValue::Array value) {
    return set(key, SettingsValue(std::move(value)));
  }
  bool setData(std::string_view key, std::string bytes) {
    return set(key, SettingsValue(SettingsData{std::move(bytes)}));
  }
  // A data value whose bytes `bytes` makes only when they are needed: by a getter of the key, or
  // by the write of the file on whichever thread writes, so that a large value costs its caller
  // only the hand-over. `bytes` runs at most once, holding the store's lock: it must only read
  // what it holds (values no thread changes). A later change of the key drops it unrun.
  bool setDataLater(std::string_view key, std::function<std::string()> bytes);
  // Removes the key; true when the file holds the result (or nothing changed).
  bool remove(std::string_view key);

  // From now on a change does not write the file itself: the first change after
  // a write hands one write to `schedule`, and the changes made before that runs
  // are written together by it. A write that runs after the store is gone does
  // nothing. Call flush() before the process ends without running it. The write may run on
  // any thread: writes keep their order, and neither getters nor setters wait for one.
  void coalesceWrites(WriteScheduler schedule);

  // Writes a pending change now (after a write in progress); true when the file holds every
  // change made.
  bool flush();

  // A file that could not be read is moved aside now rather than before the first write, so that
  // the owner can be told where it is: its new path ("<name>.unreadable-<UTC time>"), or its own
  // path when it cannot be moved (no write then replaces it). Nothing when the file was read or
  // absent, or was moved aside already.
  std::optional<std::filesystem::path> keepUnreadableAside();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace kelvo::platform
