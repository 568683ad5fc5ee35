#include "platform/instance_socket.hpp"

#include <cstring>
#include <fstream>
#include <future>
#include <set>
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

// Everything the first connection on `listener` sends until it closes or ends its list; a whole
// list is answered with `answer` (nothing when empty).
std::string receiveAll(int listener, std::string_view answer = kHandOverTaken) {
  pollfd ready{listener, POLLIN, 0};
  if (::poll(&ready, 1, 5000) != 1) return "(nobody connected)";
  const int connection = ::accept(listener, nullptr, nullptr);
  std::string text;
  char buffer[256];
  for (;;) {
    if (text == "\n" || text.ends_with("\n\n")) {
      if (!answer.empty()) (void)!::write(connection, answer.data(), answer.size());
      break;
    }
    pollfd readable{connection, POLLIN, 0};
    if (::poll(&readable, 1, 5000) != 1) break;
    const ssize_t n = ::read(connection, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(connection);
  return text;
}

TEST(PrivateSocketFolder, TakesOnlyAFolderNoOtherAccountCanReach) {
  TempDir dir;
  const uid_t me = ::getuid();
  const auto runtime = dir.path() / "runtime";
  ::mkdir(runtime.c_str(), 0700);
  const auto open = dir.path() / "open";
  ::mkdir(open.c_str(), 0700);
  ::chmod(open.c_str(), 0755);
  const auto link = dir.path() / "link";
  std::filesystem::create_directory_symlink(runtime, link);
  // The name the folder once had: another account may make it first.
  const auto prepared = dir.path() / ("kelvo-agent-" + std::to_string(me));
  ::mkdir(prepared.c_str(), 0777);
  ::chmod(prepared.c_str(), 0777);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(prepared.c_str(), kNobody, kNobody), 0);
  }

  auto given = privateSocketFolder(runtime.c_str(), dir.path(), me);
  ASSERT_TRUE(given) << given.error();
  EXPECT_EQ(*given, runtime);

  std::set<std::filesystem::path> made;
  for (const char* xdg : {open.c_str(), link.c_str(), "relative/run", "", "(unset)"}) {
    auto folder =
        privateSocketFolder(std::string_view(xdg) == "(unset)" ? nullptr : xdg, dir.path(), me);
    ASSERT_TRUE(folder) << xdg << ": " << folder.error();
    EXPECT_EQ(folder->parent_path(), dir.path()) << xdg;
    EXPECT_TRUE(folder->filename().string().starts_with("kelvo-agent-")) << *folder;
    EXPECT_FALSE(privateFolderProblem(*folder, me)) << *folder;
    made.insert(*folder);
  }
  EXPECT_EQ(made.size(), 5u) << "a new folder each time";
  EXPECT_EQ(made.count(prepared), 0u);
  EXPECT_FALSE(privateSocketFolder(nullptr, dir.path() / "missing", me));
}

TEST(InstanceSocket, DependsOnTheSettingsFileAndFitsASocketAddress) {
  auto a = instanceSocket("/run/user/1000", "/home/a/.config/kelvo/defaults.json");
  auto b = instanceSocket("/run/user/1000", "/tmp/other.json");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(a->parent_path(), "/run/user/1000");
  EXPECT_FALSE(instanceSocket("/" + std::string(120, 'x'), "k"));
  EXPECT_EQ(instanceLockFile("/home/a/.config/kelvo/defaults.json"),
            "/home/a/.config/kelvo/defaults.json.lock");
}

TEST(InstanceLock, PublishesOnlyASocketInAPrivateFolder) {
  TempDir dir;
  const uid_t me = ::getuid();
  const auto file = dir.path() / "settings.json.lock";
  auto lock = InstanceLock::tryAcquire(file);
  ASSERT_TRUE(lock && *lock);
  const auto folder = dir.path() / "private";
  ::mkdir(folder.c_str(), 0700);
  const auto open = dir.path() / "open";
  ::mkdir(open.c_str(), 0755);
  ::chmod(open.c_str(), 0755);

  ASSERT_TRUE((*lock)->publish(folder / "s.sock"));
  EXPECT_EQ(InstanceLock::publishedSocket(file, me), folder / "s.sock");
  EXPECT_FALSE(InstanceLock::publishedSocket(file, me + 1)) << "another account's folder";
  ASSERT_TRUE((*lock)->publish({}));
  EXPECT_FALSE(InstanceLock::publishedSocket(file, me)) << "nothing published";

  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"being written", (folder / "s.sock").string()},
      {"relative", "private/s.sock\n"},
      {"open folder", (open / "s.sock").string() + "\n"},
      {"two lines", (folder / "s.sock").string() + "\n/x\n"},
  };
  for (const auto& c : cases) {
    std::ofstream(file, std::ios::trunc) << c.text;
    EXPECT_FALSE(InstanceLock::publishedSocket(file, me)) << c.name;
  }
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

TEST(HandOver, TakenOnlyByAListenerOfTheExpectedAccountThatSaysSo) {
  TempDir dir;
  const auto path = dir.path() / "s.sock";
  const int listener = boundSocket(path);
  ASSERT_GE(listener, 0);
  const std::vector<std::string> urls = {"kelvo://link?token=a", "kelvo://x\nkelvo://y"};
  const auto handedOver = [&](uid_t peer, std::string_view answer) {
    auto received = std::async(std::launch::async, [&] { return receiveAll(listener, answer); });
    const auto result = handOver(path, urls, peer, 2s);
    return std::pair(result, received.get());
  };

  EXPECT_EQ(handedOver(::getuid(), kHandOverTaken),
            std::pair(HandOverResult::taken, std::string("kelvo://link?token=a\n\n")))
      << "line breaks never split one";
  // A busy listener closes the connection without taking the list; a quitting one says so.
  EXPECT_EQ(handedOver(::getuid(), "").first, HandOverResult::noListener);
  EXPECT_EQ(handedOver(::getuid(), kHandOverQuitting).first, HandOverResult::quitting);
  EXPECT_EQ(handedOver(::getuid() + 1, kHandOverTaken),
            std::pair(HandOverResult::foreignPeer, std::string()));

  const std::string url = "kelvo://link?token=" + std::string(1000, 'a');
  const std::vector<std::string> many(kMaxHandOverBytes / (url.size() + 1) + 1, url);
  EXPECT_EQ(handOver(path, many, ::getuid(), 2s), HandOverResult::tooLong);
  pollfd ready{listener, POLLIN, 0};
  EXPECT_EQ(::poll(&ready, 1, 0), 0) << "nobody connected";
  ::close(listener);
}

// The version line goes first; an older program takes it for an address that is no link.
TEST(HandOver, CarriesTheVersionOfTheStart) {
  TempDir dir;
  const auto path = dir.path() / "s.sock";
  const int listener = boundSocket(path);
  ASSERT_GE(listener, 0);
  const std::vector<std::string> urls = {"kelvo://link?token=a"};
  for (const auto& [version, sent] :
       {std::pair<std::string, std::string>{"0.1.0+3.gabc", "version 0.1.0+3.gabc\n"},
        {"", ""},
        {"1.0\nkelvo://link?token=forged", ""}}) {
    SCOPED_TRACE(version);
    auto received = std::async(std::launch::async, [&] { return receiveAll(listener); });
    EXPECT_EQ(handOver(path, urls, ::getuid(), 2s, version), HandOverResult::taken);
    EXPECT_EQ(received.get(), sent + "kelvo://link?token=a\n\n");
  }
  ::close(listener);

  using Message = HandOverMessage;
  EXPECT_EQ(readHandOver("version 2.0\nkelvo://a\n\n"), (Message{{"kelvo://a"}, "2.0"}));
  EXPECT_EQ(readHandOver("\n"), (Message{{}, std::nullopt}));
  EXPECT_EQ(readHandOver("kelvo://a\nversion 2\nversion 3\n\n"),
            (Message{{"kelvo://a", "version 3"}, "2"}));
}

// A start learns which process listens, and whether it runs the file this start replaced.
TEST(HandOver, TheListenerAndWhetherItRunsAReplacedProgram) {
  TempDir dir;
  const auto path = dir.path() / "s.sock";
  auto listener = listenAt(path);
  ASSERT_TRUE(listener) << listener.error();
  EXPECT_EQ(listenerPid(path, ::getuid(), 1s), ::getpid());
  EXPECT_EQ(listenerPid(path, ::getuid() + 1, 1s), std::nullopt);
  EXPECT_FALSE(listenAt(path)) << "the path is taken";
  ::close(*listener);
  EXPECT_EQ(listenerPid(path, ::getuid(), 1s), std::nullopt);

  const auto proc = dir.path() / "proc";
  std::filesystem::create_directories(proc / "7");
  std::filesystem::create_directories(proc / "8");
  std::filesystem::create_symlink("/opt/k/KelvoAgent (deleted)", proc / "7" / "exe");
  std::filesystem::create_symlink("/opt/k/KelvoAgent", proc / "8" / "exe");
  EXPECT_TRUE(runsReplacedProgram(7, "/opt/k/KelvoAgent", proc));
  EXPECT_FALSE(runsReplacedProgram(7, "/opt/other/KelvoAgent", proc));
  EXPECT_FALSE(runsReplacedProgram(8, "/opt/k/KelvoAgent", proc)) << "still in place";
  EXPECT_FALSE(runsReplacedProgram(9, "/opt/k/KelvoAgent", proc)) << "no such process";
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
