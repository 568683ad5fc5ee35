#pragma once

#include <filesystem>
#include <string>

#include "base/expected.hpp"
#include "base/posix_file.hpp"

namespace kelvo {

// Recording files on disk. A program writing a recording holds an exclusive advisory lock
// (flock) on it for as long as it writes; other programs of this kind, and the other parts of
// this one, never change, remove or judge a file that is locked. Any thread.

// A file created new, open for writing and locked.
struct NewFile {
  std::filesystem::path path;
  base::UniqueFd fd;  // holds the lock; closing it lets the file go
};

// Creates `wanted` as a new empty file, readable and writable by the owner alone (mode 0600), and
// never opens one that exists: when the name is taken it tries "name (2).mp4", "name (3).mp4" …
// up to " (999)". The file is locked before it is given out. The failure in words.
Expected<NewFile, std::string> createNewFile(const std::filesystem::path& wanted);

// Opens a regular file for reading without following a link and takes a shared lock on it, so
// nobody starts writing it meanwhile; an invalid descriptor when the file is missing, not
// regular, or locked by a program writing it.
base::UniqueFd openUnlessWritten(const std::filesystem::path& file);

// Removes `file` unless a program is writing it (the file is locked), it is not a regular file,
// or it was replaced while it was looked at. True when it was removed.
bool removeUnlessWritten(const std::filesystem::path& file);

// Removes `file` if it is still the file open as `fd` (a name given to another file since is left
// alone). True when it was removed.
bool removeIfSame(const std::filesystem::path& file, int fd);

}  // namespace kelvo
