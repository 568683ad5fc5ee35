#include "platform/instance_socket.hpp"

#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_dir.hpp"

namespace kelvo::platform {
namespace {

using namespace std::chrono_literals;
using kelvo::testing::TempDir;

constexpr uid_t kNobody = 65534;

sockaddr_un addressOf(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

// A listening socket bound at `path` (not yet listening when `listenNow` is false).
int boundSocket(const std::filesystem::path& path, bool listenNow = true) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const sockaddr_un address = addressOf(path);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return -1;
  if (listenNow) ::listen(fd, 4);
  return fd;
}

// Everything the first connection on `listener` sends until it closes.
std::string receiveAll(int listener) {
  pollfd ready{listener, POLLIN, 0};
  if (::poll(&ready, 1, 5000) != 1) return "(nobody connected)";
  const int connection = ::accept(listener, nullptr, nullptr);
  std::string text;
  char buffer[256];
  for (;;) {
    pollfd readable{connection, POLLIN, 0};
    if (::poll(&readable, 1, 5000) != 1) break;
    const ssize_t n = ::read(connection, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(connection);
  return text;
}

TEST(PrivateRuntimeFolder, TakesOnlyAFolderNoOtherAccountCanReach) {
  TempDir dir;
  const uid_t me = ::getuid();
  const auto fallback = dir.path() / ("kelvo-agent-" + std::to_string(me));
  const auto runtime = dir.path() / "runtime";
  ::mkdir(runtime.c_str(), 0700);
  const auto open = dir.path() / "open";
  ::mkdir(open.c_str(), 0700);
  ::chmod(open.c_str(), 0755);
  const auto link = dir.path() / "link";
  std::filesystem::create_directory_symlink(runtime, link);

  struct Case {
    std::string xdg;
    std::filesystem::path expected;
  };
  const Case cases[] = {
      {runtime.string(), runtime},
      {open.string(), fallback},
      {link.string(), fallback},
      {"relative/run", fallback},
      {"", fallback},
  };
  for (const auto& c : cases) {
    auto folder = privateRuntimeFolder(c.xdg.empty() ? nullptr : c.xdg.c_str(), dir.path(), me);
    ASSERT_TRUE(folder) << c.xdg << ": " << folder.error();
    EXPECT_EQ(*folder, c.expected) << c.xdg;
  }
  struct stat st {};
  ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(PrivateRuntimeFolder, RefusesAFallbackSomeoneElsePrepared) {
  const uid_t me = ::getuid();
  const auto name = "kelvo-agent-" + std::to_string(me);
  {
    TempDir dir;
    ::mkdir((dir.path() / name).c_str(), 0777);
    ::chmod((dir.path() / name).c_str(), 0777);
    EXPECT_FALSE(privateRuntimeFolder(nullptr, dir.path(), me)) << "open to others";
  }
  {
    TempDir dir;
    ::mkdir((dir.path() / "elsewhere").c_str(), 0700);
    std::filesystem::create_directory_symlink(dir.path() / "elsewhere", dir.path() / name);
    EXPECT_FALSE(privateRuntimeFolder(nullptr, dir.path(), me)) << "a symbolic link";
  }
  {
    TempDir dir;
    ::mkdir((dir.path() / name).c_str(), 0700);
    // Owned by this account, but taken for another one's.
    EXPECT_FALSE(privateRuntimeFolder(nullptr, dir.path(), me + 1)) << "another owner";
  }
}

TEST(InstancePaths, DependOnTheSettingsFileAndFitASocketAddress) {
  auto a = instancePaths("/run/user/1000", "/home/a/.config/kelvo/defaults.json");
  auto b = instancePaths("/run/user/1000", "/tmp/other.json");
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->socket, b->socket);
  EXPECT_EQ(a->socket.parent_path(), "/run/user/1000");
  EXPECT_EQ(a->lock.parent_path(), "/run/user/1000");
  EXPECT_FALSE(instancePaths("/" + std::string(120, 'x'), "k"));
}

TEST(InstanceLock, OneHolderAtATimeAndFreeOnceReleased) {
  TempDir dir;
  const auto file = dir.path() / "instance.lock";
  auto first = InstanceLock::tryAcquire(file);
  ASSERT_TRUE(first && *first);
  auto second = InstanceLock::tryAcquire(file);
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second);

  // A process that held it and ended (however it ended) leaves it free.
  first->reset();
  const pid_t child = ::fork();
  if (child == 0) {
    auto held = InstanceLock::tryAcquire(file);
    ::_exit(held && *held ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  auto third = InstanceLock::tryAcquire(file);
  ASSERT_TRUE(third);
  EXPECT_TRUE(*third);
}

TEST(HandOver, WritesTheAddressesOnlyToAListenerOfTheExpectedAccount) {
  TempDir dir;
  const auto path = dir.path() / "s.sock";
  const int listener = boundSocket(path);
  ASSERT_GE(listener, 0);
  const std::vector<std::string> urls = {"kelvo://link?token=a", "kelvo://x\nkelvo://y"};

  EXPECT_EQ(handOver(path, urls, ::getuid(), 2s), HandOverResult::taken);
  EXPECT_EQ(receiveAll(listener), "kelvo://link?token=a\n\n") << "line breaks never split one";

  EXPECT_EQ(handOver(path, urls, ::getuid() + 1, 2s), HandOverResult::foreignPeer);
  EXPECT_EQ(receiveAll(listener), "");
  ::close(listener);
}

TEST(HandOver, NoListenerWhenTheSocketIsMissingOrStale) {
  TempDir dir;
  EXPECT_EQ(handOver(dir.path() / "missing.sock", {}, ::getuid(), 1s), HandOverResult::noListener);
  const auto stale = dir.path() / "stale.sock";
  ::close(boundSocket(stale, false));  // the file stays, as after a crash
  ASSERT_TRUE(std::filesystem::exists(stale));
  EXPECT_EQ(handOver(stale, {}, ::getuid(), 1s), HandOverResult::noListener);
}

TEST(HandOver, AListenerOfAnotherAccountGetsNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a process of another account";
  TempDir dir;
  const auto path = dir.path() / "s.sock";
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    // Bound here, then listening as nobody: the peer a connecting program sees is nobody.
    const int listener = boundSocket(path, false);
    if (listener < 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    ::listen(listener, 4);
    const char ready = 'r';
    (void)!::write(report[1], &ready, 1);
    const std::string got = receiveAll(listener);
    (void)!::write(report[1], got.data(), got.size());
    ::_exit(0);
  }
  ::close(report[1]);
  char ready = 0;
  ASSERT_EQ(::read(report[0], &ready, 1), 1);

  EXPECT_EQ(handOver(path, {"kelvo://link?token=secret"}, ::getuid(), 2s),
            HandOverResult::foreignPeer);
  std::string got;
  char buffer[256];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(got, "");
}

}  // namespace
}  // namespace kelvo::platform
