#include "desktop/path_confinement.hpp"

#include <algorithm>
#include <system_error>

#include "platform/posix_file.hpp"
#include "protocol/agent_error.hpp"

namespace kelvo {
namespace fs = std::filesystem;
namespace {

// "~" and "~/x" stand for the current user's home folder, "~name" and "~name/x" for that
// user's. A tilde naming no known user is left as written.
std::string expandTilde(const std::string& path) {
  if (path.empty() || path[0] != '~') return path;
  const auto slash = path.find('/');
  const std::string user =
      path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  const auto home = user.empty() ? platform::homeFolder() : platform::homeFolderOf(user);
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

// Whether `path` is `root` or lies below it, compared component by component.
bool within(const fs::path& path, const fs::path& root) {
  auto rootPart = root.begin();
  auto part = path.begin();
  for (; rootPart != root.end(); ++rootPart, ++part) {
    if (rootPart->empty()) continue;  // a trailing separator's empty name
    if (part == path.end() || *part != *rootPart) return false;
  }
  return true;
}

}  // namespace

ConfinedPath confinePath(const std::string& path, bool mustExist,
                         const std::vector<fs::path>& roots) {
  // The system calls would stop at a NUL and act on another path than the one tested.
  if (path.find('\0') != std::string::npos) refuse(AgentError::invalidRequest);
  ConfinedPath result;
  result.standardised = standardise(expandTilde(path));
  std::error_code ec;
  if (mustExist && !fs::exists(result.standardised, ec)) refuse(AgentError::invalidRequest);
  result.tested = fs::weakly_canonical(result.standardised);
  if (!insideRoots(result.tested, roots)) refuse(AgentError::scopeDenied);
  return result;
}

bool insideRoots(const fs::path& resolved, const std::vector<fs::path>& roots) {
  return std::any_of(roots.begin(), roots.end(), [&](const fs::path& root) {
    if (root.empty()) return false;
    return within(resolved, resolveRoot(standardise(root.string())));
  });
}

}  // namespace kelvo
