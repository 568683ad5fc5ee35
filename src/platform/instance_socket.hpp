#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "base/expected.hpp"

// The pieces of "one running program per user" that need no event loop: a folder only this user
// can reach, the lock whose holder is the running program, the peer check of a local socket and
// the hand-over of link addresses to the running program.
namespace kelvo::platform {

// The most a hand-over may carry: the link addresses of one start, not a file.
inline constexpr std::size_t kMaxHandOverBytes = 64 * 1024;
// What the running program answers once it has taken a hand-over.
inline constexpr std::string_view kHandOverTaken = "taken\n";
// What it answers, taking nothing, once it has begun to quit: the lock is free once it has ended.
inline constexpr std::string_view kHandOverQuitting = "quitting\n";
// The line of a hand-over that names the version of the program that starts; the other lines are
// link addresses. A program that knows no such line takes it for an address that is no link.
inline constexpr std::string_view kHandOverVersionPrefix = "version ";

// What a later start handed over: its link addresses and, when it said, its version.
struct HandOverMessage {
  std::vector<std::string> urls;
  std::optional<std::string> version;
  friend bool operator==(const HandOverMessage&, const HandOverMessage&) = default;
};
// Reads a hand-over's text (its lines, without the empty line that ends them): the first version
// line names the version; every other line that is not empty is an address.
HandOverMessage readHandOver(std::string_view text);

// What a folder must be to hold the socket: a directory (not a symbolic link) owned by `uid`
// that no other account can read, write or enter. Nothing when it is; else why not.
std::optional<std::string> privateFolderProblem(const std::filesystem::path& folder, uid_t uid);

// A folder for the socket that only `uid` can reach, the first that applies:
// 1. `xdgRuntimeDir` ($XDG_RUNTIME_DIR) when set, absolute and private to `uid`;
// 2. a new folder `<tmp>/kelvo-agent-XXXXXX` (mkdtemp: a name nobody could prepare, mode 0700).
// An error when neither can be had.
Expected<std::filesystem::path, std::string> privateSocketFolder(const char* xdgRuntimeDir,
                                                                 const std::filesystem::path& tmp,
                                                                 uid_t uid);

// The socket of the program that uses the settings file `key`, inside `folder`. Error when the
// path is too long for a local socket address.
Expected<std::filesystem::path, std::string> instanceSocket(const std::filesystem::path& folder,
                                                            const std::string& key);

// The lock file of the program that uses the settings file `settingsFile`: beside it, in a
// folder of the user's own that no other account can create first.
std::filesystem::path instanceLockFile(const std::filesystem::path& settingsFile);

// The process at the other end of a connected local socket, as the kernel tells it (SO_PEERCRED):
// its user id and process id (that of the process that connected, or that listens).
struct PeerCredentials {
  uid_t uid = 0;
  pid_t pid = 0;
};
std::optional<PeerCredentials> peerCredentials(int fd);
// Its user id alone.
std::optional<uid_t> peerUid(int fd);

// A local socket bound at `path` and listening, non-blocking and closed on exec; an error when
// it cannot be had (the path is taken, too long, or its folder unwritable).
Expected<int, std::string> listenAt(const std::filesystem::path& path);

// The process that listens on `socket` when it runs as `uid`: connects, asks the kernel, and
// closes without sending anything. Nothing when nobody listens or another account does.
std::optional<pid_t> listenerPid(const std::filesystem::path& socket, uid_t uid,
                                 std::chrono::milliseconds timeout);

// True when the process `pid` runs a program file that was at `program` and has been replaced
// or removed since it started: what /proc tells of its executable is `program` marked deleted.
bool runsReplacedProgram(pid_t pid, const std::filesystem::path& program,
                         const std::filesystem::path& procRoot = "/proc");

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

  // The socket the holder of the lock in `file` listens on, as it published it: an absolute
  // path in a folder private to `uid`. Nothing while none is published (the holder is starting,
  // or runs without a socket) or when what is there is not such a path.
  static std::optional<std::filesystem::path> publishedSocket(const std::filesystem::path& file,
                                                              uid_t uid);
  // Replaces the file's text with `socket` (empty: nothing published).
  bool publish(const std::filesystem::path& socket);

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
  quitting,     // the running program is ending and took nothing
  noListener,   // nobody listens on the socket (yet, or any more)
  foreignPeer,  // the listener is another account's: nothing was written
  tooLong,      // the addresses are more than kMaxHandOverBytes: nothing was sent
};

// Connects to `socket`, checks that the listener runs as `expectedPeer` and only then writes the
// version line (when `version` is given) and the addresses, one per line, ending with an empty
// line, and waits for kHandOverTaken (or kHandOverQuitting). A version or an address holding a
// line break is left out. A listener that closes without an answer (it was too busy) took
// nothing: noListener. Blocks at most about twice `timeout`.
HandOverResult handOver(const std::filesystem::path& socket, const std::vector<std::string>& urls,
                        uid_t expectedPeer, std::chrono::milliseconds timeout,
                        std::string_view version = {});

}  // namespace kelvo::platform
