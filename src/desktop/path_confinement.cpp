#include "desktop/path_confinement.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "base/posix_file.hpp"
#include "protocol/agent_error.hpp"

namespace kelvo {
namespace fs = std::filesystem;
namespace {

// scopeDenied with the fixed message and the reason no allowed folder holds the path; without
// any folder allowed, the reason says so, since no path can then be reached at all.
[[noreturn]] void refuseOutsideRoots(bool anyRoot) {
  throw DetailedAgentError(AgentError::scopeDenied, std::string(message(AgentError::scopeDenied)),
                           {{"reason", anyRoot ? kOutsideAllowedFolders : kNoAllowedFolders}});
}

// "~" and "~/x" stand for the current user's home folder, "~name" and "~name/x" for that
// user's. A tilde naming no known user is left as written.
std::string expandTilde(const std::string& path) {
  if (path.empty() || path[0] != '~') return path;
  const auto slash = path.find('/');
  const std::string user =
      path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  const auto home = user.empty() ? base::homeFolder() : base::homeFolderOf(user);
  if (!home) return path;
  return home->string() + (slash == std::string::npos ? std::string() : path.substr(slash));
}

// Absolute, with "." and ".." components and repeated or trailing slashes removed.
fs::path standardise(const std::string& path) {
  fs::path result(path);
  if (result.is_relative()) result = fs::current_path() / result;
  result = result.lexically_normal();
  if (!result.has_filename() && result != result.root_path()) result = result.parent_path();
  return result;
}

// The path with every symbolic link along its longest existing part resolved; the missing
// rest is appended as written (it holds no "." or ".." once standardised). A root that cannot
// be resolved is taken as written; for a requested path the error is thrown.
fs::path resolveRoot(const fs::path& root) {
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(root, ec);
  return ec ? root : resolved;
}

// The part of `path` below `root` when `path` is `root` or lies below it, compared component
// by component.
std::optional<fs::path> below(const fs::path& path, const fs::path& root) {
  auto rootPart = root.begin();
  auto part = path.begin();
  for (; rootPart != root.end(); ++rootPart) {
    if (rootPart->empty()) continue;  // a trailing separator's empty name
    if (part == path.end() || *part != *rootPart) return std::nullopt;
    ++part;
  }
  fs::path rest;
  for (; part != path.end(); ++part) {
    if (!part->empty()) rest /= *part;
  }
  return rest;
}

// The first of `roots` holding `resolved`, resolved itself.
std::optional<fs::path> rootHolding(const fs::path& resolved, const std::vector<fs::path>& roots) {
  for (const fs::path& root : roots) {
    if (root.empty()) continue;
    const fs::path resolvedRoot = resolveRoot(standardise(root.string()));
    if (below(resolved, resolvedRoot)) return resolvedRoot;
  }
  return std::nullopt;
}

// The folder `name` inside `parent`, never through a link: openat2 refuses every link on the
// way; kernels before 5.6 (or sandboxes that refuse the call) get O_NOFOLLOW on the one name.
int openFolderStep(int parent, const std::string& name) {
  static std::atomic<bool> withoutOpenat2{false};
  if (!withoutOpenat2.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, parent, name.c_str(), &how, sizeof how);
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
    withoutOpenat2.store(true, std::memory_order_relaxed);
  }
  return ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

ConfinedPath confinePath(const std::string& path, bool mustExist,
                         const std::vector<fs::path>& roots) {
  // The system calls would stop at a NUL and act on another path than the one tested.
  // An empty path names no file; made absolute it would be the working folder.
  if (path.empty() || path.find('\0') != std::string::npos) refuse(AgentError::invalidRequest);
  ConfinedPath result;
  result.standardised = standardise(expandTilde(path));
  std::error_code ec;
  if (mustExist && !fs::exists(result.standardised, ec)) refuse(AgentError::invalidRequest);
  result.tested = fs::weakly_canonical(result.standardised);
  const std::optional<fs::path> root = rootHolding(result.tested, roots);
  if (!root) {
    refuseOutsideRoots(std::ranges::any_of(roots, [](const fs::path& r) { return !r.empty(); }));
  }
  result.root = *root;
  result.below = *below(result.tested, *root);
  return result;
}

bool insideRoots(const fs::path& resolved, const std::vector<fs::path>& roots) {
  return rootHolding(resolved, roots).has_value();
}

base::UniqueFd openConfinedFolder(const ConfinedPath& path, bool create) {
  // The root is the owner's choice and was resolved by the test: it may be reached by name.
  base::UniqueFd folder(::open(path.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) {
    throw std::system_error(errno, std::generic_category(), "cannot open " + path.root.string());
  }
  for (const fs::path& part : path.below.parent_path()) {
    const std::string name = part.string();
    if (name.empty() || name == ".") continue;
    if (name == "..") refuseOutsideRoots(true);  // never left after standardising
    int next = openFolderStep(folder.get(), name);
    if (next < 0 && errno == ENOENT && create) {
      // Made by someone else meanwhile is as good; the open below still refuses a link.
      if (::mkdirat(folder.get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
        throw std::system_error(errno, std::generic_category(), "cannot create folder " + name);
      }
      next = openFolderStep(folder.get(), name);
    }
    if (next < 0) failConfinedOpen(folder.get(), name, "cannot open folder " + name);
    folder.reset(next);
  }
  return folder;
}

void failConfinedOpen(int folder, const std::string& name, const std::string& what) {
  const int error = errno;
  // O_NOFOLLOW with O_DIRECTORY answers a link with ENOTDIR, openat2 with ELOOP or EXDEV.
  struct stat info {};
  if (error == ELOOP || error == EXDEV ||
      (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))) {
    refuseOutsideRoots(true);
  }
  throw std::system_error(error, std::generic_category(), what);
}

}  // namespace kelvo
