#include <fcntl.h>
#include <sys/stat.h>

#include "base/posix_file.hpp"
#include "recording/recording_file.hpp"
#include "recording/recording_policy.hpp"

namespace kelvo {

namespace {

std::chrono::system_clock::time_point fromTimestamp(std::int64_t seconds, std::uint32_t nanos) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanos)));
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> fileCreationTime(
    const std::filesystem::path& file) {
  struct statx info {};
  if (::statx(AT_FDCWD, file.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &info) != 0) {
    return std::nullopt;
  }
  if ((info.stx_mask & STATX_BTIME) != 0) {
    return fromTimestamp(info.stx_btime.tv_sec, info.stx_btime.tv_nsec);
  }
  if ((info.stx_mask & STATX_MTIME) != 0) {
    return fromTimestamp(info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec);
  }
  return std::nullopt;
}

std::vector<std::filesystem::path> expiredRecordings(const std::filesystem::path& folder,
                                                     int olderThanDays,
                                                     std::chrono::system_clock::time_point now) {
  const auto cutoff =
      now + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::duration<double>(static_cast<double>(olderThanDays) * -86400.0));
  std::vector<std::filesystem::path> result;
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return result;
  for (const auto& entry : entries) {
    const auto& path = entry.path();
    const std::string name = path.filename().string();
    if (name.starts_with('.')) continue;
    if (path.extension() != ".mp4" || !name.starts_with("Kelvo ")) continue;
    if (fileCreationTime(path).value_or(now) < cutoff) result.push_back(path);
  }
  return result;
}

int RecordingFolderRetention::purge(std::chrono::system_clock::time_point now) {
  int removed = 0;
  for (const auto& file : expiredRecordings(settings_.folder(), settings_.retentionDays(), now)) {
    if (removeUnlessWritten(file)) ++removed;
  }
  return removed;
}

std::vector<std::string> RecordingFolderRetention::cutShort() {
  std::vector<std::string> names;
  for (const auto& file : openFiles_.takeCutShort(settings_.folder())) {
    names.push_back(file.filename().string());
  }
  return names;
}

void RecordingFolderRetention::keepFolderPrivate() {
  // Recordings show the owner's screen: a folder others could enter is closed to them, which
  // closes every recording in it as well.
  base::makeFolderPrivate(settings_.folder());
}

}  // namespace kelvo
