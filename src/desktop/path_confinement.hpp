#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/posix_file.hpp"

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
//
// Names can change between that test and the reading or writing (a folder swapped for a link
// by another process), so the file is then reached from the root through folder descriptors:
// openConfinedFolder() never follows a link below the root.
struct ConfinedPath {
  std::filesystem::path standardised;  // absolute, "." and ".." removed, links as written
  std::filesystem::path tested;        // the same place with its links resolved
  std::filesystem::path root;          // the resolved root holding `tested`
  std::filesystem::path below;         // `tested` relative to `root`; empty for the root itself
};

// The "reason" in the details of a scopeDenied refusal of a path: no root holds it, or there is
// no root at all (the owner allowed no folder, or none of those allowed exists).
inline constexpr const char* kOutsideAllowedFolders = "outside_allowed_folders";
inline constexpr const char* kNoAllowedFolders = "no_allowed_folders";

// `path` once it is known to lie inside one of `roots`. Refuses with invalidRequest
// (AgentErrorException) for an empty path, a path holding a NUL or, with `mustExist`, naming
// nothing, and with scopeDenied (DetailedAgentError: the fixed message, and one of the reasons
// above) for a path outside every root; a link that cannot be followed throws
// std::filesystem::filesystem_error.
ConfinedPath confinePath(const std::string& path, bool mustExist,
                         const std::vector<std::filesystem::path>& roots);

// The folder of `path.below` (its parent) opened by walking down from the root one folder at
// a time, never through a link; with `create`, missing folders are made on the way. A link met
// on the way (put there since the test) is refused as outside the roots; other failures throw
// std::system_error.
base::UniqueFd openConfinedFolder(const ConfinedPath& path, bool create);

// Refuses as outside the roots when the failed open of `name` in `folder` (errno as it left it)
// met a link, else throws std::system_error for `what`.
[[noreturn]] void failConfinedOpen(int folder, const std::string& name, const std::string& what);

// Whether `resolved` (links already resolved) is one of `roots` or lies below one.
bool insideRoots(const std::filesystem::path& resolved,
                 const std::vector<std::filesystem::path>& roots);

}  // namespace kelvo
