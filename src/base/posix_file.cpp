#include "base/posix_file.hpp"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvo::base {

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

// A new file named after `pattern` (its trailing "XXXXXX" replaced) inside `folder`, open for
// writing; `name` receives the name chosen. Never opens an existing file or follows a link.
UniqueFd createTemporaryAt(int folder, const std::string& pattern, std::string& name) {
  static constexpr std::string_view kLetters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  constexpr std::size_t kSuffix = 6;
  if (pattern.size() < kSuffix || pattern.compare(pattern.size() - kSuffix, kSuffix, "XXXXXX")) {
    errno = EINVAL;
    return UniqueFd();
  }
  static thread_local std::minstd_rand random(static_cast<std::uint32_t>(
      std::chrono::steady_clock::now().time_since_epoch().count() ^ ::getpid()));
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = pattern;
    for (std::size_t i = name.size() - kSuffix; i < name.size(); ++i) {
      name[i] = kLetters[random() % kLetters.size()];
    }
    UniqueFd fd(
        ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.valid() || errno != EEXIST) return fd;
  }
  return UniqueFd();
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
  const std::string folderName = folder.empty() ? "." : folder.string();
  UniqueFd folderFd(::open(folderName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folderFd.valid()) return false;
  return replaceFileAtomicallyAt(folderFd.get(), file.filename().string(), bytes, options);
}

bool replaceFileAtomicallyAt(int folder, const std::string& name, std::string_view bytes,
                             const ReplaceOptions& options) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    errno = EINVAL;
    return false;
  }
  const std::string pattern =
      options.temporaryName.empty() ? "." + name + ".XXXXXX" : options.temporaryName;
  std::string temporary;
  UniqueFd fd = createTemporaryAt(folder, pattern, temporary);
  if (!fd.valid()) return false;
  const bool ok = ::fchmod(fd.get(), static_cast<mode_t>(options.mode)) == 0 &&
                  writeAll(fd.get(), bytes) && ::fsync(fd.get()) == 0 && fd.close() &&
                  ::renameat(folder, temporary.c_str(), folder, name.c_str()) == 0;
  if (!ok) {
    const int error = errno;
    ::unlinkat(folder, temporary.c_str(), 0);
    errno = error;
    return false;
  }
  // Make the rename itself durable; the file is in place whatever this says.
  ::fsync(folder);
  return true;
}

bool makePrivateFolders(const std::filesystem::path& folder) {
  const auto isFolder = [](const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  };
  if (folder.empty() || isFolder(folder)) return true;
  const std::filesystem::path parent = folder.parent_path();
  if (parent != folder && !makePrivateFolders(parent)) return false;
  if (::mkdir(folder.c_str(), 0700) == 0) return true;
  return errno == EEXIST && isFolder(folder);
}

bool makeFolderPrivate(const std::filesystem::path& folder) {
  // Opened once and changed through the descriptor: what is checked is what is changed.
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat info {};
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || info.st_uid != ::geteuid()) return false;
  if ((info.st_mode & 077) == 0) return true;
  return ::fchmod(fd.get(), 0700) == 0;
}

std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path, bool noFollow) {
  struct stat info {};
  if ((noFollow ? ::lstat(path.c_str(), &info) : ::stat(path.c_str(), &info)) != 0) {
    return std::nullopt;
  }
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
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

}  // namespace kelvo::base
