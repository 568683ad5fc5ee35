#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kelvo {

// The check that keeps an agent's file path inside the folders the owner allowed (the roots),
// apart from any reading or writing. It only reads the file system (links, existence, home
// folders), so it may run on any thread.
//
// A path is inside a root when, with a leading tilde expanded, made absolute, "." and ".."
// removed and every symbolic link resolved, its components begin with the root's own resolved
// components: a root "Docs" never allows "Docs2". Links are resolved along the longest part of
// the path that exists, so a link inside a root cannot carry a write outside it, even through
// folders that do not exist yet.
struct ConfinedPath {
  std::filesystem::path standardised;  // absolute, "." and ".." removed, links as written
  std::filesystem::path tested;        // the same place with its links resolved
};

// `path` once it is known to lie inside one of `roots`. Refuses (AgentErrorException) with
// invalidRequest for a path holding a NUL or, with `mustExist`, naming nothing, and with
// scopeDenied for a path outside every root; a link that cannot be followed throws
// std::filesystem::filesystem_error.
ConfinedPath confinePath(const std::string& path, bool mustExist,
                         const std::vector<std::filesystem::path>& roots);

// Whether `resolved` (links already resolved) is one of `roots` or lies below one.
bool insideRoots(const std::filesystem::path& resolved,
                 const std::vector<std::filesystem::path>& roots);

}  // namespace kelvo
