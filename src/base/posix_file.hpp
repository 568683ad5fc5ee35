#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// Small POSIX file helpers shared by everything that touches files or descriptors directly.
namespace kelvo::base {

// Owns one file descriptor and closes it once (-1: none). Movable, not copyable.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int release() { return std::exchange(fd_, -1); }
  // Closes the descriptor held (if any) and takes `fd`.
  void reset(int fd = -1);
  // Closes the descriptor now; false when close() reported an error (a write that did not
  // reach the file, for example).
  bool close();

 private:
  int fd_ = -1;
};

// Writes all of `bytes`, resuming after interruptions and short writes. False on an error
// (errno tells which).
bool writeAll(int fd, std::string_view bytes);

// How replaceFileAtomically() creates the file.
struct ReplaceOptions {
  unsigned mode = 0600;       // permission bits of the new file
  std::string temporaryName;  // in the same folder, a mkstemp pattern; empty: ".<name>.XXXXXX"
};

// Replaces `file` with `bytes` so that readers see either the old or the new contents: a
// temporary file in the same folder is written, given its mode, fsynced and renamed over the
// file, then the folder is fsynced so that the rename itself lasts. The folder must exist.
// False on an error (errno tells which); the temporary file is then removed.
bool replaceFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                           const ReplaceOptions& options = {});

// The same inside the open folder `folder`: the temporary file is made, renamed and removed
// relative to that descriptor, so a folder renamed or swapped for a link meanwhile cannot move
// the write elsewhere. `name` is one path component.
bool replaceFileAtomicallyAt(int folder, const std::string& name, std::string_view bytes,
                             const ReplaceOptions& options = {});

// mkdir -p with mode 0700 for every folder it makes; folders that exist
// keep their mode. False when a folder of the path cannot be made or is not a folder.
bool makePrivateFolders(const std::filesystem::path& folder);

// The folder `folder` (links followed) made the current user's alone (0700) when it is theirs
// and its group or others may enter, read or write it, as a folder an earlier version made with
// the umask's mode may be. True when it is private now; false when it is missing, no folder,
// another account's, or cannot be changed.
bool makeFolderPrivate(const std::filesystem::path& folder);

// Which file a path names: its device and inode, links followed unless `noFollow`.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path, bool noFollow = false);

// The current user's home folder: $HOME when it is an absolute path, else the password
// database's entry. Nothing when neither gives one.
std::optional<std::filesystem::path> homeFolder();

// The home folder of the user `name` from the password database; nothing for an unknown user.
std::optional<std::filesystem::path> homeFolderOf(const std::string& name);

}  // namespace kelvo::base
