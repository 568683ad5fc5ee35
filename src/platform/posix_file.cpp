#include "platform/posix_file.hpp"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvo::platform {

namespace {

// Reads a password-database entry by uid (empty name) or by name.
std::optional<std::filesystem::path> passwordHome(const std::string* name) {
  const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  const int rc = name == nullptr
                     ? ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)
                     : ::getpwnam_r(name->c_str(), &entry, buffer.data(), buffer.size(), &found);
  if (rc != 0 || found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') {
    return std::nullopt;
  }
  return std::filesystem::path(found->pw_dir);
}

}  // namespace

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

bool UniqueFd::close() {
  if (fd_ < 0) return true;
  return ::close(release()) == 0;
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool replaceFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                           const ReplaceOptions& options) {
  if (!file.has_filename()) {
    errno = EISDIR;
    return false;
  }
  const std::filesystem::path folder = file.parent_path();
  const std::string pattern = options.temporaryName.empty()
                                  ? "." + file.filename().string() + ".XXXXXX"
                                  : options.temporaryName;
  std::string temporary = (folder / pattern).string();
  UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd.valid()) return false;
  const bool ok = ::fchmod(fd.get(), static_cast<mode_t>(options.mode)) == 0 &&
                  writeAll(fd.get(), bytes) && ::fsync(fd.get()) == 0 && fd.close() &&
                  ::rename(temporary.c_str(), file.c_str()) == 0;
  if (!ok) {
    const int error = errno;
    ::unlink(temporary.c_str());
    errno = error;
    return false;
  }
  // Make the rename itself durable; the file is in place whatever this says.
  const std::string folderName = folder.empty() ? "." : folder.string();
  UniqueFd folderFd(::open(folderName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folderFd.valid()) ::fsync(folderFd.get());
  return true;
}

std::optional<std::filesystem::path> homeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return std::filesystem::path(home);
  }
  return passwordHome(nullptr);
}

std::optional<std::filesystem::path> homeFolderOf(const std::string& name) {
  return passwordHome(&name);
}

}  // namespace kelvo::platform
