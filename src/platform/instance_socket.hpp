#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "platform/expected.hpp"

// The pieces of "one running program per user" that need no event loop: a folder only this user
// can reach, the lock whose holder is the running program, the peer check of a local socket and
// the hand-over of link addresses to the running program.
namespace kelvo::platform {

// What a folder must be to hold the socket: a directory (not a symbolic link) owned by `uid`
// that no other account can read, write or enter. Nothing when it is; else why not.
std::optional<std::string> privateFolderProblem(const std::filesystem::path& folder, uid_t uid);

// The folder for the socket and its lock, the first that applies:
// 1. `xdgRuntimeDir` ($XDG_RUNTIME_DIR) when set, absolute and private to `uid`;
// 2. `<tmp>/kelvo-agent-<uid>`, created with mode 0700 when missing, and private to `uid`.
// An error when neither is usable (another account made the second one first).
Expected<std::filesystem::path, std::string> privateRuntimeFolder(const char* xdgRuntimeDir,
                                                                  const std::filesystem::path& tmp,
                                                                  uid_t uid);

// The socket and lock of the program that uses the settings file `key`, inside `folder`.
struct InstancePaths {
  std::filesystem::path socket;
  std::filesystem::path lock;
};
// Error when the socket's path is too long for a local socket address.
Expected<InstancePaths, std::string> instancePaths(const std::filesystem::path& folder,
                                                   const std::string& key);

// The user id of the process at the other end of a connected local socket (SO_PEERCRED).
std::optional<uid_t> peerUid(int fd);

// An exclusive lock (flock) on a file, held while this object lives. The running program holds
// it for its whole life, so holding it means no other program of this user runs; the kernel
// lets it go when the process ends in any way. The descriptor is closed on exec, so programs
// started from here never hold it.
class InstanceLock {
 public:
  // Takes the lock without waiting: nothing when another process holds it; an error when the
  // file cannot be opened.
  static Expected<std::optional<InstanceLock>, std::string> tryAcquire(
      const std::filesystem::path& file);

  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

enum class HandOverResult {
  taken,        // the running program has the addresses
  noListener,   // nobody listens on the socket (yet, or any more)
  foreignPeer,  // the listener is another account's: nothing was written
};

// Connects to `socket`, checks that the listener runs as `expectedPeer` and only then writes the
// addresses, one per line, ending with an empty line. Addresses holding a line break are left
// out. Blocks at most about `timeout`.
HandOverResult handOver(const std::filesystem::path& socket, const std::vector<std::string>& urls,
                        uid_t expectedPeer, std::chrono::milliseconds timeout);

}  // namespace kelvo::platform
