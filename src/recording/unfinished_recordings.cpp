#include "recording/unfinished_recordings.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/posix_file.hpp"
#include "recording/recording_policy.hpp"

namespace kelvo {

namespace {

std::uint64_t bigEndian(const unsigned char* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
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

Mp4Index readMp4Index(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return Mp4Index::unknown;
  const auto fileSize = static_cast<std::uint64_t>(info.st_size);
  if (fileSize == 0) return Mp4Index::missing;
  std::uint64_t offset = 0;
  for (int box = 0; box < kMaxTopLevelBoxes; ++box) {
    const std::uint64_t left = fileSize - offset;
    if (left == 0) return Mp4Index::missing;
    std::array<unsigned char, 16> header{};
    if (left < 8) return box == 0 ? Mp4Index::unknown : Mp4Index::missing;
    if (!readAt(fd, header.data(), 8, offset)) return Mp4Index::unknown;
    const std::string_view type(reinterpret_cast<const char*>(header.data() + 4), 4);
    if (box == 0 && type != "ftyp") return Mp4Index::unknown;
    std::uint64_t size = bigEndian(header.data(), 4);
    std::uint64_t headerSize = 8;
    if (size == 1) {  // the size follows as 64 bits
      if (left < 16) return Mp4Index::missing;
      if (!readAt(fd, header.data() + 8, 8, offset + 8)) return Mp4Index::unknown;
      size = bigEndian(header.data() + 8, 8);
      headerSize = 16;
    } else if (size == 0) {  // up to the end of the file
      size = left;
    }
    if (size < headerSize) return Mp4Index::unknown;
    if (size > left) return Mp4Index::missing;  // cut off here, so no index can follow
    if (type == "moov") return Mp4Index::present;
    offset += size;
  }
  return Mp4Index::unknown;
}

std::vector<std::string> removeUnfinishedRecordings(const std::filesystem::path& folder) {
  std::vector<std::string> removed;
  platform::UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folderFd.valid()) return removed;
  // The listing gets its own descriptor: closedir() closes it.
  const int listingFd = ::dup(folderFd.get());
  if (listingFd < 0) return removed;
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(listingFd), &::closedir);
  if (!listing) {
    ::close(listingFd);
    return removed;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing.get())) {
    if (RecordingPlan::isFileName(entry->d_name)) names.emplace_back(entry->d_name);
  }
  for (const auto& name : names) {
    platform::UniqueFd file(
        ::openat(folderFd.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid() || readMp4Index(file.get()) != Mp4Index::missing) continue;
    // Remove the file that was read, not one put in its place since.
    struct stat read {
    }, now{};
    if (::fstat(file.get(), &read) != 0 ||
        ::fstatat(folderFd.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        read.st_dev != now.st_dev || read.st_ino != now.st_ino) {
      continue;
    }
    if (::unlinkat(folderFd.get(), name.c_str(), 0) == 0) removed.push_back(name);
  }
  return removed;
}

}  // namespace kelvo
