#pragma once

#include <filesystem>
#include <functional>

namespace kelvo::ProgramInstall {

// renameat2(2) over paths in the current folder; 0 or -1 with errno.
using Rename = std::function<int(const std::filesystem::path& from, const std::filesystem::path& to,
                                 unsigned flags)>;
int systemRename(const std::filesystem::path& from, const std::filesystem::path& to,
                 unsigned flags);

// The info file that stands beside a program.
std::filesystem::path infoFileOf(const std::filesystem::path& program);

// Installs the program at `from` as `to`, with the info file beside each: both files are
// copied into temporary files in the destination folder (created when missing), then swapped
// in one after the other; when the second swap fails the first is undone. A failed copy or
// swap leaves the installed program and info file as they were, and removes the temporary
// files. The replaced files are deleted once both are in place. True when `to` is the copy.
// Blocks for the time of the copy; errno tells why on false.
bool install(const std::filesystem::path& from, const std::filesystem::path& to,
             const Rename& rename = systemRename);

}  // namespace kelvo::ProgramInstall
