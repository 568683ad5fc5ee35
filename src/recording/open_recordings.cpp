#include "recording/open_recordings.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "base/json_text.hpp"
#include "platform/settings_store.hpp"
#include "recording/recording_file.hpp"
#include "recording/recording_policy.hpp"

namespace kelvo {

namespace {

std::uint32_t bigEndian32(const unsigned char* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

bool readAt(int fd, unsigned char* into, std::size_t count, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = ::pread(fd, into + done, count - done, static_cast<off_t>(offset + done));
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

bool endsComplete(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_size < 0) return false;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  // 'mfro': size 16, type, version and flags, then the size of the whole 'mfra' it closes.
  std::array<unsigned char, 16> mfro{};
  if (size < mfro.size() || !readAt(fd, mfro.data(), mfro.size(), size - mfro.size())) {
    return false;
  }
  const std::uint64_t indexSize = bigEndian32(mfro.data() + 12);
  if (bigEndian32(mfro.data()) != mfro.size() ||
      std::string_view(reinterpret_cast<const char*>(mfro.data() + 4), 4) != "mfro" ||
      indexSize < 8 + mfro.size() || indexSize > size) {
    return false;
  }
  std::array<unsigned char, 8> mfra{};
  return readAt(fd, mfra.data(), mfra.size(), size - indexSize) &&
         bigEndian32(mfra.data()) == indexSize &&
         std::string_view(reinterpret_cast<const char*>(mfra.data() + 4), 4) == "mfra";
}

void OpenRecordings::opened(const std::filesystem::path& file) {
  std::lock_guard lock(mutex_);
  auto files = load();
  files.push_back(file);
  save(files);
}

void OpenRecordings::closed(const std::filesystem::path& file) {
  std::lock_guard lock(mutex_);
  auto files = load();
  std::erase(files, file);
  save(files);
}

std::vector<std::filesystem::path> OpenRecordings::takeCutShort(
    const std::filesystem::path& folder) {
  std::lock_guard lock(mutex_);
  const auto files = load();
  if (files.empty()) return {};
  save({});
  // The list is only a setting: what it names elsewhere (an edited list, another version's) is
  // none of this program's recordings, whatever it holds.
  const auto recordings = (folder / "").lexically_normal();
  std::vector<std::filesystem::path> cutShort;
  for (const auto& file : files) {
    const auto normal = file.lexically_normal();
    if (normal.parent_path() / "" != recordings ||
        !RecordingPlan::isFileName(normal.filename().string())) {
      continue;
    }
    const auto fd = openUnlessWritten(file);
    if (fd.valid() && !endsComplete(fd.get())) cutShort.push_back(file);
  }
  return cutShort;
}

std::vector<std::filesystem::path> OpenRecordings::load() const {
  std::vector<std::filesystem::path> files;
  for (const auto& value : settings_.getArray(kKey).value_or(platform::SettingsValue::Array{})) {
    const auto* path = value.as<std::string>();
    if (path != nullptr && std::filesystem::path(*path).is_absolute()) files.emplace_back(*path);
  }
  return files;
}

void OpenRecordings::save(const std::vector<std::filesystem::path>& files) {
  if (files.empty()) {
    settings_.remove(kKey);
    return;
  }
  platform::SettingsValue::Array array;
  for (const auto& file : files) {
    // The settings hold text only as UTF-8.
    if (base::isValidUtf8(file.string())) array.emplace_back(file.string());
  }
  settings_.setArray(kKey, std::move(array));
}

}  // namespace kelvo
