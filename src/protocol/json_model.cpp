#include "protocol/json_model.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

namespace kelvo::json {

std::string readFileBytes(const std::filesystem::path& path) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                             &std::fclose);
  if (!file) throw std::system_error(errno, std::generic_category(), path.string());
  std::string bytes;
  errno = 0;
  char buffer[64 * 1024];
  while (true) {
    const std::size_t count = std::fread(buffer, 1, sizeof buffer, file.get());
    bytes.append(buffer, count);
    if (count < sizeof buffer) break;
  }
  if (std::ferror(file.get())) {
    // glibc's fread sets errno (EISDIR for a directory); EIO if it did not.
    throw std::system_error(errno != 0 ? errno : EIO, std::generic_category(), path.string());
  }
  return bytes;
}

}  // namespace kelvo::json
