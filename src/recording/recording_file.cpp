#include "recording/recording_file.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace kelvo {

Expected<std::filesystem::path, std::string> createNewFile(const std::filesystem::path& wanted) {
  constexpr int kLastNumber = 999;
  const auto stem = wanted.stem().string();
  const auto extension = wanted.extension().string();
  for (int number = 1; number <= kLastNumber; ++number) {
    const auto path = number == 1 ? wanted
                                  : wanted.parent_path() /
                                        (stem + " (" + std::to_string(number) + ")" + extension);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST)
      return Unexpected(std::error_code(errno, std::generic_category()).message());
  }
  return Unexpected(std::string("too many files of this name"));
}

}  // namespace kelvo
