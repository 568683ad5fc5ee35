#include "recording/recording_file.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvo {

namespace {

std::string errnoText() {
  return std::error_code(errno, std::generic_category()).message();
}

// A regular file opened for reading without following a link and locked with `lock` without
// waiting; invalid otherwise.
base::UniqueFd openLocked(const std::filesystem::path& file, int lock) {
  base::UniqueFd fd(
      ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info {};
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      ::flock(fd.get(), lock | LOCK_NB) != 0) {
    return {};
  }
  return fd;
}

}  // namespace

Expected<NewFile, std::string> createNewFile(const std::filesystem::path& wanted) {
  constexpr int kLastNumber = 999;
  const auto stem = wanted.stem().string();
  const auto extension = wanted.extension().string();
  for (int number = 1; number <= kLastNumber; ++number) {
    auto path = number == 1 ? wanted
                            : wanted.parent_path() /
                                  (stem + " (" + std::to_string(number) + ")" + extension);
    base::UniqueFd fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.valid()) {
      // Nobody else writes a file this call just created: the lock is free unless another
      // program is judging the new file this very moment.
      if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        const std::string reason = "the file could not be locked: " + errnoText();
        removeIfSame(path, fd.get());
        return Unexpected(reason);
      }
      return NewFile{std::move(path), std::move(fd)};
    }
    if (errno != EEXIST) return Unexpected(errnoText());
  }
  return Unexpected(std::string("too many files of this name"));
}

base::UniqueFd openUnlessWritten(const std::filesystem::path& file) {
  return openLocked(file, LOCK_SH);
}

bool removeUnlessWritten(const std::filesystem::path& file) {
  const base::UniqueFd fd = openLocked(file, LOCK_EX);
  return fd.valid() && removeIfSame(file, fd.get());
}

bool removeIfSame(const std::filesystem::path& file, int fd) {
  struct stat open {
  }, named{};
  if (::fstat(fd, &open) != 0 || ::lstat(file.c_str(), &named) != 0 ||
      open.st_dev != named.st_dev || open.st_ino != named.st_ino) {
    return false;
  }
  return ::unlink(file.c_str()) == 0;
}

}  // namespace kelvo
