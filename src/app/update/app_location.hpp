#pragma once

#include <compare>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::AppLocation {

// The installed program for the running one: the Debian package's
// (/usr/libexec/kelvo-agent/KelvoAgent, whatever prefix the build was configured
// for) when it runs from there, else the one the install rules put under the
// configured prefix (<prefix>/libexec/kelvo-agent/KelvoAgent).
std::filesystem::path installedProgramPath();
std::filesystem::path installedProgramFor(const std::filesystem::path& running,
                                          const std::filesystem::path& configured,
                                          const std::filesystem::path& packaged);

enum class Verdict { fine, openInstalledCopy, offerMove };

// True when the running program is not the installed one (a build folder, a
// download folder). Paths are compared after lexical normalisation; callers
// pass resolved paths (/proc/self/exe is).
bool isMisplaced(const std::filesystem::path& programPath,
                 const std::filesystem::path& installedPath);

// Orders two version texts: runs of digits by their numeric value (so 1.10 is
// above 1.9, any length, leading zeros ignored), every other byte as text. A
// build's commit name at the end (".g" and hex digits after a "+") is left out:
// two builds of one commit time are equivalent, neither is later.
std::weak_ordering compareVersions(std::string_view a, std::string_view b);

// fine when not misplaced; offerMove when there is no installed version or it
// orders before ours; openInstalledCopy when it is equal or later.
Verdict verdict(const std::filesystem::path& programPath,
                const std::filesystem::path& installedPath, std::string_view ourVersion,
                const std::optional<std::string>& installedVersion);

}  // namespace kelvo::AppLocation
