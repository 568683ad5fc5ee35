#include "platform/instance_socket.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/own_program.hpp"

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

Expected<std::filesystem::path, std::string> privateSocketFolder(const char* xdgRuntimeDir,
                                                                 const std::filesystem::path& tmp,
                                                                 uid_t uid) {
  if (xdgRuntimeDir && *xdgRuntimeDir == '/') {
    const std::filesystem::path folder(xdgRuntimeDir);
    if (!privateFolderProblem(folder, uid)) return folder;
  }
  // A fixed name here could be made first by another account; mkdtemp picks one nobody has.
  std::string pattern =
      ((tmp.empty() ? std::filesystem::path("/tmp") : tmp) / "kelvo-agent-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr)
    return Unexpected(pattern + ": " + std::strerror(errno));
  const std::filesystem::path folder(pattern);
  if (auto problem = privateFolderProblem(folder, uid)) return Unexpected(std::move(*problem));
  return folder;
}

Expected<std::filesystem::path, std::string> instanceSocket(const std::filesystem::path& folder,
                                                            const std::string& key) {
  auto socket = folder / ("kelvo-agent-" + shortHash(key) + ".sock");
  if (socket.native().size() >= sizeof(sockaddr_un{}.sun_path)) {
    return Unexpected(socket.string() + ": too long for a local socket");
  }
  return socket;
}

std::filesystem::path instanceLockFile(const std::filesystem::path& settingsFile) {
  return settingsFile.string() + ".lock";
}

std::optional<PeerCredentials> peerCredentials(int fd) {
  struct ucred credentials {};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
      length != sizeof credentials) {
    return std::nullopt;
  }
  return PeerCredentials{credentials.uid, credentials.pid};
}

std::optional<uid_t> peerUid(int fd) {
  const auto credentials = peerCredentials(fd);
  if (!credentials) return std::nullopt;
  return credentials->uid;
}

HandOverMessage readHandOver(std::string_view text) {
  HandOverMessage message;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.starts_with(kHandOverVersionPrefix) && !message.version) {
      message.version = std::string(line.substr(kHandOverVersionPrefix.size()));
    } else if (!line.empty()) {
      message.urls.emplace_back(line);
    }
  }
  return message;
}

namespace {

// `path` as a local socket address; false when it does not fit.
bool socketAddress(const std::filesystem::path& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.native().size());
  return true;
}

// A connection to `socket` whose connect, writes and reads give up after `timeout`; an invalid
// descriptor when nobody listens there.
int connectTo(const std::filesystem::path& socket, std::chrono::milliseconds timeout) {
  sockaddr_un address{};
  if (!socketAddress(socket, address)) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Bounds the connect (a full backlog), the writes and the wait for the answer.
  timeval limit{};
  limit.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  limit.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

Expected<int, std::string> listenAt(const std::filesystem::path& path) {
  sockaddr_un address{};
  if (!socketAddress(path, address)) return Unexpected(path.string() + ": too long for a socket");
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Unexpected(path.string() + ": " + std::strerror(errno));
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, SOMAXCONN) != 0) {
    const int error = errno;
    ::close(fd);
    return Unexpected(path.string() + ": " + std::strerror(error));
  }
  return fd;
}

std::optional<pid_t> listenerPid(const std::filesystem::path& socket, uid_t uid,
                                 std::chrono::milliseconds timeout) {
  Descriptor fd(connectTo(socket, timeout));
  if (fd.get() < 0) return std::nullopt;
  const auto credentials = peerCredentials(fd.get());
  if (!credentials || credentials->uid != uid || credentials->pid <= 0) return std::nullopt;
  return credentials->pid;
}

bool runsReplacedProgram(pid_t pid, const std::filesystem::path& program,
                         const std::filesystem::path& procRoot) {
  if (pid <= 0 || program.empty()) return false;
  std::error_code error;
  const auto executable =
      std::filesystem::read_symlink(procRoot / std::to_string(pid) / "exe", error);
  return !error && executable.native() == program.native() + std::string(OwnProgram::kReplacedMark);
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

namespace {

// The text of an open file, at most `limit` bytes.
std::string readAll(int fd, std::size_t limit) {
  std::string text(limit, '\0');
  std::size_t got = 0;
  while (got < limit) {
    const ssize_t n = ::pread(fd, text.data() + got, limit - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  return text;
}

constexpr std::size_t kMaxPublished = 4096;

}  // namespace

std::optional<std::filesystem::path> InstanceLock::publishedSocket(
    const std::filesystem::path& file, uid_t uid) {
  Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) return std::nullopt;
  std::string text = readAll(fd.get(), kMaxPublished);
  // The line break is written last: without it the holder is still writing.
  if (text.size() < 2 || text.front() != '/' || text.back() != '\n') return std::nullopt;
  text.pop_back();
  if (text.find_first_of(std::string_view("\0\n", 2)) != std::string::npos) return std::nullopt;
  std::filesystem::path socket(text);
  if (privateFolderProblem(socket.parent_path(), uid)) return std::nullopt;
  return socket;
}

bool InstanceLock::publish(const std::filesystem::path& socket) {
  if (::ftruncate(fd_, 0) != 0) return false;
  if (socket.empty()) return true;
  const std::string text = socket.string() + "\n";
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n =
        ::pwrite(fd_, text.data() + written, text.size() - written, static_cast<off_t>(written));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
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
                        uid_t expectedPeer, std::chrono::milliseconds timeout,
                        std::string_view version) {
  std::string message;
  if (!version.empty() && version.find_first_of("\r\n") == std::string_view::npos) {
    message.append(kHandOverVersionPrefix).append(version).append("\n");
  }
  for (const auto& url : urls) {
    if (url.find_first_of("\r\n") != std::string::npos) continue;
    message.append(url).append("\n");
  }
  message.append("\n");  // an empty line ends the list
  if (message.size() > kMaxHandOverBytes) return HandOverResult::tooLong;

  Descriptor fd(connectTo(socket, timeout));
  if (fd.get() < 0) return HandOverResult::noListener;
  // The addresses carry link tokens: only a listener of this very account may have them.
  if (peerUid(fd.get()) != expectedPeer) return HandOverResult::foreignPeer;

  std::size_t sent = 0;
  while (sent < message.size()) {
    const ssize_t n = ::send(fd.get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return HandOverResult::noListener;
    sent += static_cast<std::size_t>(n);
  }
  // Written is not taken: a busy listener closes connections it has no room for.
  std::string answer;
  char buffer[16];
  while (!answer.ends_with('\n') && answer.size() < kHandOverQuitting.size()) {
    const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  if (answer == kHandOverTaken) return HandOverResult::taken;
  if (answer == kHandOverQuitting) return HandOverResult::quitting;
  return HandOverResult::noListener;
}

}  // namespace kelvo::platform
