#include "app/update/program_install.hpp"

#include <array>
#include <string>
#include <string_view>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/posix_file.hpp"
#include "platform/bundle_info.hpp"

namespace kelvo::ProgramInstall {
namespace {

namespace fs = std::filesystem;
using base::UniqueFd;

// A temporary file in the destination folder; removed when it goes out of scope, so a failed
// install leaves nothing behind and a successful one deletes the files it replaced.
struct ScratchFile {
  fs::path path;
  ScratchFile() = default;
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  ~ScratchFile() {
    if (path.empty()) return;
    const int saved = errno;
    ::unlink(path.c_str());
    errno = saved;
  }
};

// Copies `source` into a new file ".<stem>.XXXXXX" in `folder`, with `mode`, synced.
bool copyToScratch(const fs::path& source, const fs::path& folder, const std::string& stem,
                   unsigned mode, ScratchFile& scratch) {
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return false;
  struct stat status {};
  if (::fstat(in.get(), &status) != 0) return false;
  if (!S_ISREG(status.st_mode)) {
    errno = EINVAL;
    return false;
  }
  std::string pattern = (folder / ("." + stem + ".XXXXXX")).string();
  UniqueFd out(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!out.valid()) return false;
  scratch.path = pattern;
  std::array<char, 1 << 16> buffer{};
  for (;;) {
    const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) break;
    if (!base::writeAll(out.get(), std::string_view(buffer.data(), std::size_t(got)))) {
      return false;
    }
  }
  if (::fchmod(out.get(), mode) != 0 || ::fsync(out.get()) != 0) return false;
  return out.close();
}

enum class Swap { failed, exchanged, placed };

// Puts `fresh` at `target`. An existing target is exchanged with it (it ends at `fresh`'s
// name, so the swap can be undone); on a file system without exchange it is replaced.
Swap swapIn(const Rename& rename, const fs::path& fresh, const fs::path& target) {
  if (rename(fresh, target, RENAME_EXCHANGE) == 0) return Swap::exchanged;
  if (errno == ENOENT)
    return rename(fresh, target, RENAME_NOREPLACE) == 0 ? Swap::placed : Swap::failed;
  if (errno == EINVAL) return rename(fresh, target, 0) == 0 ? Swap::placed : Swap::failed;
  return Swap::failed;
}

// Takes back a swapIn() that succeeded.
void undo(const Rename& rename, Swap swap, const fs::path& fresh, const fs::path& target) {
  const int saved = errno;
  if (swap == Swap::exchanged) {
    rename(fresh, target, RENAME_EXCHANGE);
  } else if (swap == Swap::placed) {
    ::unlink(target.c_str());
  }
  errno = saved;
}

void syncFolder(const fs::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) ::fsync(fd.get());
}

}  // namespace

int systemRename(const fs::path& from, const fs::path& to, unsigned flags) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags);
}

fs::path infoFileOf(const fs::path& program) {
  return program.parent_path() / platform::BundleInfo::kInfoFileName;
}

bool install(const fs::path& from, const fs::path& to, const Rename& rename) {
  const fs::path folder = to.parent_path();
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    errno = error.value();
    return false;
  }
  const std::string name = to.filename().string();
  ScratchFile program;
  ScratchFile info;
  if (!copyToScratch(from, folder, name, 0755, program)) return false;
  if (!copyToScratch(infoFileOf(from), folder, name + ".info", 0644, info)) return false;

  // Both swaps or neither: the info file's version is what the next start compares.
  const fs::path installedInfo = infoFileOf(to);
  const Swap infoSwap = swapIn(rename, info.path, installedInfo);
  if (infoSwap == Swap::failed) return false;
  if (infoSwap == Swap::placed) info.path.clear();
  const Swap programSwap = swapIn(rename, program.path, to);
  if (programSwap == Swap::failed) {
    undo(rename, infoSwap, info.path, installedInfo);
    return false;
  }
  if (programSwap == Swap::placed) program.path.clear();
  syncFolder(folder);
  return true;
}

}  // namespace kelvo::ProgramInstall
