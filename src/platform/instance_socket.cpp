#include "platform/instance_socket.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kelvo::platform {

namespace {

// A stable short name for a settings path (FNV-1a, 64 bits): it only tells programs with
// different settings files apart, it protects nothing.
std::string shortHash(const std::string& text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash));
  return out;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::optional<std::string> privateFolderProblem(const std::filesystem::path& folder, uid_t uid) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return folder.string() + ": " + std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return folder.string() + " is not a folder";
  if (st.st_uid != uid) return folder.string() + " belongs to another account";
  if ((st.st_mode & 077) != 0) return folder.string() + " is open to other accounts";
  return std::nullopt;
}

Expected<std::filesystem::path, std::string> privateRuntimeFolder(const char* xdgRuntimeDir,
                                                                  const std::filesystem::path& tmp,
                                                                  uid_t uid) {
  if (xdgRuntimeDir && *xdgRuntimeDir == '/') {
    const std::filesystem::path folder(xdgRuntimeDir);
    if (!privateFolderProblem(folder, uid)) return folder;
  }
  const std::filesystem::path fallback = tmp / ("kelvo-agent-" + std::to_string(uid));
  // mkdir does not follow a symbolic link at the last component; lstat below refuses one.
  if (::mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) {
    return Unexpected(fallback.string() + ": " + std::strerror(errno));
  }
  if (auto problem = privateFolderProblem(fallback, uid)) return Unexpected(std::move(*problem));
  return fallback;
}

Expected<InstancePaths, std::string> instancePaths(const std::filesystem::path& folder,
                                                   const std::string& key) {
  const std::string base = "kelvo-agent-" + shortHash(key);
  InstancePaths paths{folder / (base + ".sock"), folder / (base + ".lock")};
  if (paths.socket.native().size() >= sizeof(sockaddr_un{}.sun_path)) {
    return Unexpected(paths.socket.string() + ": too long for a local socket");
  }
  return paths;
}

std::optional<uid_t> peerUid(int fd) {
  struct ucred credentials {};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
      length != sizeof credentials) {
    return std::nullopt;
  }
  return credentials.uid;
}

Expected<std::optional<InstanceLock>, std::string> InstanceLock::tryAcquire(
    const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Unexpected(file.string() + ": " + std::strerror(errno));
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return std::optional<InstanceLock>();
    return Unexpected(file.string() + ": " + std::strerror(error));
  }
  return std::optional<InstanceLock>(InstanceLock(fd));
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(other.fd_) {
  other.fd_ = -1;
}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

HandOverResult handOver(const std::filesystem::path& socket, const std::vector<std::string>& urls,
                        uid_t expectedPeer, std::chrono::milliseconds timeout) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket.native().size() >= sizeof address.sun_path) return HandOverResult::noListener;
  std::memcpy(address.sun_path, socket.c_str(), socket.native().size());

  Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return HandOverResult::noListener;
  // Bounds both the connect (a full backlog) and the writes.
  timeval limit{};
  limit.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  limit.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return HandOverResult::noListener;
  }
  // The addresses carry link tokens: only a listener of this very account may have them.
  if (peerUid(fd.get()) != expectedPeer) return HandOverResult::foreignPeer;

  std::string message;
  for (const auto& url : urls) {
    if (url.find_first_of("\r\n") != std::string::npos) continue;
    message.append(url).append("\n");
  }
  message.append("\n");  // an empty line ends the list
  std::size_t sent = 0;
  while (sent < message.size()) {
    const ssize_t n = ::send(fd.get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return HandOverResult::noListener;
    sent += static_cast<std::size_t>(n);
  }
  return HandOverResult::taken;
}

}  // namespace kelvo::platform
