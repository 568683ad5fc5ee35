#include "desktop/file_access.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/base64.hpp"
#include "base/posix_file.hpp"
#include "desktop/path_confinement.hpp"
#include "platform/hop.hpp"
#include "protocol/agent_error.hpp"

namespace kelvo {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void throwErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// The mode a new file gets from this process: 0666 less the umask.
mode_t newFileMode() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      return 0666 & ~static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
  }
  return 0644;
}

}  // namespace

FileAccess::FileAccess(std::vector<fs::path> allowedRoots, platform::Executor executor)
    : allowedRoots_(std::move(allowedRoots)), executor_(std::move(executor)) {}

platform::Task<void> FileAccess::setRoots(std::vector<fs::path> roots) {
  co_await platform::runOn(executor_, [this, &roots]() -> platform::Task<void> {
    allowedRoots_ = std::move(roots);
    co_return;
  });
}

platform::Task<std::vector<fs::path>> FileAccess::roots() {
  co_return co_await platform::runOn(
      executor_, [this]() -> platform::Task<std::vector<fs::path>> { co_return allowedRoots_; });
}

platform::Task<fs::path> FileAccess::resolve(std::string path, bool mustExist) {
  co_return co_await platform::runOn(executor_, [&]() -> platform::Task<fs::path> {
    co_return resolveNow(path, mustExist).standardised;
  });
}

platform::Task<std::string> FileAccess::read(std::string path) {
  co_return co_await platform::runOn(
      executor_, [&]() -> platform::Task<std::string> { co_return readNow(path); });
}

platform::Task<void> FileAccess::write(std::string path, std::string data) {
  co_await platform::runOn(executor_, [&]() -> platform::Task<void> {
    writeNow(path, data);
    co_return;
  });
}

ConfinedPath FileAccess::resolveNow(const std::string& path, bool mustExist) const {
  return confinePath(path, mustExist, allowedRoots_);
}

std::string FileAccess::readNow(const std::string& path) const {
  const ConfinedPath target = resolveNow(path, /*mustExist=*/true);
  const std::string shown = target.tested.string();
  if (target.below.empty()) throw std::system_error(EISDIR, std::generic_category(), shown);
  const base::UniqueFd folder = openConfinedFolder(target, /*create=*/false);
  const std::string name = target.below.filename().string();
  // Never block on a pipe; never follow a link swapped in after the test.
  base::UniqueFd fd(
      ::openat(folder.get(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
  if (fd.get() < 0) failConfinedOpen(folder.get(), name, "cannot open " + shown);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throwErrno("cannot read the attributes of " + shown);
  if (S_ISDIR(info.st_mode)) throw std::system_error(EISDIR, std::generic_category(), shown);
  if (!S_ISREG(info.st_mode)) {
    // Devices and pipes may never end; only regular files are read.
    throw std::system_error(EINVAL, std::generic_category(), "not a regular file: " + shown);
  }
  if (static_cast<std::uint64_t>(info.st_size) > kMaxBytes) refuse(AgentError::invalidRequest);

  std::string content;
  content.resize(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  for (;;) {
    if (done == content.size()) {
      // The file may have grown since fstat: read on, but never past the limit.
      if (content.size() > kMaxBytes) refuse(AgentError::invalidRequest);
      content.resize(std::min<std::size_t>(content.size() + 65536, kMaxBytes + 1));
    }
    const ssize_t n = ::read(fd.get(), content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throwErrno("cannot read " + shown);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done > kMaxBytes) refuse(AgentError::invalidRequest);
  content.resize(done);
  return content;
}

void FileAccess::writeNow(const std::string& path, const std::string& data) const {
  if (data.size() > kMaxBytes) refuse(AgentError::invalidRequest);
  const ConfinedPath target = resolveNow(path, /*mustExist=*/false);
  const std::string shown = target.tested.string();
  if (target.below.empty()) throw std::system_error(EISDIR, std::generic_category(), shown);
  // Folders are made, and the file written and renamed, inside the folder reached from the
  // root: whatever is renamed or linked meanwhile, nothing lands outside.
  const base::UniqueFd folder = openConfinedFolder(target, /*create=*/true);
  const std::string name = target.below.filename().string();

  mode_t mode = newFileMode();
  struct stat existing {};
  if (::fstatat(folder.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(existing.st_mode)) throw std::system_error(EISDIR, std::generic_category(), shown);
    if (S_ISREG(existing.st_mode)) mode = existing.st_mode & 07777;
  }

  // A short name of its own, so a target name near the length limit still fits.
  if (!base::replaceFileAtomicallyAt(folder.get(), name, data,
                                     {.mode = mode, .temporaryName = ".kelvo-write-XXXXXX"})) {
    throwErrno("cannot write " + shown);
  }
}

platform::Task<FileContent> FileAccess::download(FileDownloadParams request) {
  const std::string bytes = co_await read(std::move(request.path));
  FileContent content;
  base::appendBase64(content.data,
                     {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  co_return content;
}

platform::Task<FileWritten> FileAccess::upload(FileUploadParams request) {
  const auto size = static_cast<std::int64_t>(request.data.size());
  co_await write(std::move(request.path), std::move(request.data));
  co_return FileWritten{.sizeBytes = size};
}

}  // namespace kelvo
