// One running program per user and settings file, and link addresses that must not end it.
#include <cstdlib>
#include <cstring>
#include <thread>

#include <boost/json/serialize.hpp>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "blackbox_support.hpp"
#include "platform/instance_socket.hpp"
#include "platform/localization.hpp"
#include "real_desktop_support.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;

bool running(AgentProcess& process) {
  return process.wait(0ms) == std::nullopt;
}

// The descriptors a process has open.
std::size_t openDescriptors(pid_t pid) {
  std::error_code error;
  std::size_t count = 0;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error), end;
       !error && it != end; it.increment(error)) {
    ++count;
  }
  return count;
}

class SingleInstanceTest : public BlackBoxTest {
 protected:
  // The socket the running program names in its lock file, beside the settings file.
  std::filesystem::path socket() const {
    return platform::InstanceLock::publishedSocket(platform::instanceLockFile(settingsFile),
                                                   ::getuid())
        .value_or(std::filesystem::path());
  }
  // Waits until the running program listens for later starts.
  bool listening() const {
    return waitFor([&] { return !socket().empty() && std::filesystem::exists(socket()); }, 20s);
  }
  // A link address started a resolve with this token.
  bool resolves(const std::string& token, std::size_t index) {
    auto resolve = service.waitForHttpRequest(index, 20s);
    return resolve && resolve->body.find(R"("token":")" + token + "\"") != std::string::npos;
  }
};

TEST_F(SingleInstanceTest, TwoStartsAtTheSameMomentLeaveOneProgram) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    launch();
    auto second = launchAnother({});
    // The later of the two hands its (empty) list to the first and ends. Two instrumented
    // starts on a busy two-core machine take a while.
    const auto deadline = std::chrono::steady_clock::now() + 40s;
    while (running(*process) && running(*second) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    AgentProcess& ended = running(*process) ? *second : *process;
    AgentProcess& left = running(*process) ? *process : *second;
    ASSERT_EQ(ended.wait(0ms), 0) << process->output() << second->output();
    EXPECT_TRUE(running(left));
    // It may still be starting: any end will do before the next round.
    left.signal(SIGKILL);
    ASSERT_TRUE(left.wait(20s));
  }
}

TEST_F(SingleInstanceTest, ASocketLeftByACrashDoesNotStopTheNextStart) {
  launch({"kelvo://link?token=one"});
  ASSERT_TRUE(service.waitForHttpRequest(0, 20s)) << process->output();
  process->signal(SIGKILL);
  process->wait(10s);
  EXPECT_TRUE(std::filesystem::exists(socket())) << "left behind";

  launch({"kelvo://link?token=two"});
  auto resolve = service.waitForHttpRequest(1, 20s);
  ASSERT_TRUE(resolve) << process->output();
  EXPECT_NE(resolve->body.find(R"("token":"two")"), std::string::npos);
}

// The folder a program without $XDG_RUNTIME_DIR once used had a fixed name in the shared
// temporary folder: another account could make it first, and then every start ran.
TEST_F(SingleInstanceTest, OneProgramPerSettingsFileWhateverTheRuntimeFolder) {
  const auto tmp = dir.path() / "tmp";
  std::filesystem::create_directories(tmp);
  const auto prepared = tmp / ("kelvo-agent-" + std::to_string(::getuid()));
  ASSERT_EQ(::mkdir(prepared.c_str(), 0700), 0);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(prepared.c_str(), 65534, 65534), 0);  // nobody's
  }
  const char* inherited = std::getenv("XDG_RUNTIME_DIR");
  struct Case {
    const char* name;
    std::string firstRuntime;
  };
  const Case cases[] = {
      {"neither has a runtime folder", ""},
      {"only the first has one", inherited ? inherited : ""},
  };
  std::size_t resolved = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    env["TMPDIR"] = tmp.string();
    env["XDG_RUNTIME_DIR"] = c.firstRuntime;
    launch({"kelvo://link?token=first"});
    ASSERT_TRUE(listening()) << process->output();
    ASSERT_TRUE(resolves("first", resolved++)) << process->output();
    env["XDG_RUNTIME_DIR"] = "";
    auto second = launchAnother({"kelvo://link?token=second"});
    EXPECT_EQ(second->wait(20s), 0) << second->output();
    EXPECT_TRUE(resolves("second", resolved++)) << process->output();
    EXPECT_TRUE(running(*process));
    process->signal(SIGTERM);
    ASSERT_TRUE(process->wait(20s));
  }
}

// The settings folder the program makes is the owner's alone; one the owner made keeps its mode.
TEST_F(SingleInstanceTest, TheSettingsFolderItMakesIsPrivate) {
  const auto mode = [](const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0u;
  };
  const auto config = dir.path() / "config";
  const auto owners = dir.path() / "owners";
  ASSERT_EQ(::mkdir(owners.c_str(), 0755), 0);
  // The usual umask, which leaves a folder made without a mode readable by everyone.
  struct Umask {
    mode_t before = ::umask(022);
    ~Umask() { ::umask(before); }
  } umask;
  for (const auto& home : {config, owners}) {
    SCOPED_TRACE(home.string());
    env.erase("KELVO_SETTINGS_FILE");
    env["XDG_CONFIG_HOME"] = home.string();
    launch();
    EXPECT_TRUE(waitFor(
        [&] { return std::filesystem::exists(home / "kelvo" / "defaults.json.lock"); }, 20s))
        << process->output();
    EXPECT_EQ(mode(home / "kelvo"), 0700u);
    process->signal(SIGTERM);
    ASSERT_TRUE(process->wait(20s));
  }
  EXPECT_EQ(mode(config), 0700u);
  EXPECT_EQ(mode(owners), 0755u);
}

TEST_F(SingleInstanceTest, IdleConnectionsNeitherUseUpTheProgramNorStopAHandOver) {
  launch();
  ASSERT_TRUE(listening()) << process->output();
  // One hand-over first, so that what the program opens once on its way (the keyring's threads,
  // the link's client) is open before the count.
  auto first = launchAnother({"kelvo://link?token=first"});
  EXPECT_EQ(first->wait(30s), 0) << first->output();
  ASSERT_TRUE(resolves("first", 0)) << process->output();
  const std::size_t before = openDescriptors(process->pid());
  const std::string path = socket().string();
  std::vector<int> idle;
  for (int i = 0; i < 900; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval limit{.tv_sec = 2, .tv_usec = 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      idle.push_back(fd);
    } else {
      ::close(fd);
    }
  }
  EXPECT_GT(idle.size(), 100u);
  // The hand-over waits behind every idle connection, so the program has met them all.
  auto second = launchAnother({"kelvo://link?token=through"});
  EXPECT_EQ(second->wait(30s), 0) << second->output();
  EXPECT_TRUE(resolves("through", 1)) << process->output();
  EXPECT_LE(openDescriptors(process->pid()), before + 16 + 8);
  EXPECT_TRUE(running(*process)) << process->output();
  for (int fd : idle) ::close(fd);
}

// Only one offer can be on show, so a hand-over acts on its last link address. A thousand once
// opened a thousand resolve requests at once and used up the program's descriptors.
TEST_F(SingleInstanceTest, AThousandLinkAddressesHandedOverResolveTheLastOnly) {
  service.route("POST", kResolve, 200,
                R"({"platform": {"name": "Last Co"}, "requestedScopes": ["screen"]})");
  // Every resolve stays open until released, as on a slow service.
  service.holdRoute("POST", kResolve);
  launch();
  ASSERT_TRUE(listening()) << process->output();
  // The usual limit of a desktop session.
  rlimit limit{};
  ASSERT_EQ(::prlimit(process->pid(), RLIMIT_NOFILE, nullptr, &limit), 0);
  limit.rlim_cur = std::min<rlim_t>(1024, limit.rlim_max);
  ASSERT_EQ(::prlimit(process->pid(), RLIMIT_NOFILE, &limit, nullptr), 0);

  std::vector<std::string> urls;
  for (int i = 0; i < 1000; ++i) urls.push_back("kelvo://link?token=t" + std::to_string(i));
  // A later start, then the whole list as a start of an older version hands it over.
  auto second = launchAnother(urls);
  EXPECT_EQ(second->wait(30s), 0) << second->output();
  ASSERT_TRUE(service.waitForHttpRequest(0, 20s)) << process->output();
  EXPECT_EQ(platform::handOver(socket(), urls, ::getuid(), 5s), platform::HandOverResult::taken);
  ASSERT_TRUE(service.waitForHttpRequest(1, 20s)) << process->output();

  service.holdRoute("POST", kResolve, false);
  EXPECT_TRUE(says(L("terminal.link.resolved", "Last Co"))) << process->output();
  ASSERT_TRUE(running(*process)) << process->output();
  EXPECT_LE(service.httpRequests().size(), 3u);
  EXPECT_TRUE(resolves("t999", 0));
  EXPECT_TRUE(resolves("t999", 1));
}

// The socket is this run's: a quit, however asked for (the session's end, Control+C, the main
// window's Quit), takes it away, and the lock file names none any more.
TEST_F(SingleInstanceTest, AQuitLeavesNoSocketBehind) {
  // The runs share one log: the n-th start has said its n-th line.
  const auto startedTimes = [&](std::size_t times) {
    return waitFor(
        [&] {
          const std::string output = process->output();
          std::size_t found = 0;
          for (auto at = output.find(L("terminal.howToLink")); at != std::string::npos;
               at = output.find(L("terminal.howToLink"), at + 1)) {
            ++found;
          }
          return found >= times;
        },
        20s);
  };
  std::size_t runs = 0;
  for (const int signal : {SIGTERM, SIGINT, 0}) {
    SCOPED_TRACE(signal);
    launch();
    ASSERT_TRUE(listening()) << process->output();
    // Started: its quit path is in place.
    ASSERT_TRUE(startedTimes(++runs)) << process->output();
    const auto path = socket();
    if (signal != 0) {
      process->signal(signal);
    } else {
      control("main quit");
    }
    EXPECT_EQ(process->wait(20s), 0) << process->output();
    EXPECT_FALSE(std::filesystem::exists(path)) << path;
    EXPECT_TRUE(socket().empty());
  }
}

// Refused by the later start itself, before anything is sent.
TEST_F(SingleInstanceTest, AHandOverTooLongIsRefusedByTheSecondStart) {
  launch();
  ASSERT_TRUE(listening()) << process->output();
  const std::vector<std::string> urls{"kelvo://link?token=" + std::string(70'000, 'a')};
  auto second = launchAnother(urls);
  const auto status = second->wait(20s);
  ASSERT_TRUE(status);
  EXPECT_NE(*status, 0);
  EXPECT_NE(second->output().find("64 KiB"), std::string::npos) << second->output();
  EXPECT_TRUE(running(*process));
}

TEST_F(SingleInstanceTest, ATokenThatIsNotTextIsRefusedAndTheProgramGoesOn) {
  launch({"kelvo://link?token=%FF"});
  ASSERT_TRUE(listening()) << process->output();
  auto second = launchAnother({"kelvo://link?token=after"});
  EXPECT_EQ(second->wait(20s), 0) << second->output();
  auto resolve = service.waitForHttpRequest(0, 20s);
  ASSERT_TRUE(resolve) << process->output();
  EXPECT_NE(resolve->body.find(R"("token":"after")"), std::string::npos) << resolve->body;
  EXPECT_TRUE(running(*process)) << process->output();
}

// A hand-over as a process made for an agent can make it: it connects, hands the connection to a
// child and ends; the child waits until the process that connected is gone from /proc, then
// sends its lines and writes the answer to the file $1. Perl is part of every Debian system; the
// script holds no single quote, so that the shell takes it as one word.
constexpr const char* kHandOverLater = R"PERL(
use IO::Socket::UNIX;
my ($answer, $path, @lines) = @ARGV;
my $socket = IO::Socket::UNIX->new(Type => SOCK_STREAM, Peer => $path) or die "connect: $!";
my $connected = $$;
defined(my $child = fork) or die "fork: $!";
exit 0 if $child;
open(STDOUT, ">", "/dev/null"); open(STDERR, ">", "/dev/null");
for (1 .. 1000) { last unless -e "/proc/$connected"; select(undef, undef, undef, 0.01); }
print $socket join("", map { "$_\n" } @lines), "\n";
my $said = <$socket> // "";
open(my $out, ">", "$answer.new") or die; print $out $said; close $out;
rename("$answer.new", $answer);
)PERL";

// What an agent's command starts is judged when it connects, not when its message is in: one
// whose connecting process has ended by then counts as an agent's. Its link offer is not shown,
// and its "version 99.0.0" ends nothing.
TEST_F(SingleInstanceTest, AHandOverFromAnAgentsProcessThatEndedIsAnAgentsOnTheRealDesktop) {
  KeychainToken token("machine-token-1");
  settings(R"({"KelvoMode": "cloud"})");
  launch({}, /*real=*/true);
  auto connection = service.waitForConnection(0, 30s);
  ASSERT_TRUE(connection) << process->output();
  ASSERT_TRUE(listening()) << process->output();
  const std::vector<std::vector<std::string>> handOvers = {
      {"kelvo://link?token=agents"},
      {"version 99.0.0", "kelvo://link?token=agents"},
  };
  for (std::size_t i = 0; i < handOvers.size(); ++i) {
    SCOPED_TRACE(handOvers[i].front());
    const auto answer = dir.path() / ("answer-" + std::to_string(i));
    std::string command = "perl -e '" + std::string(kHandOverLater) + "' '" + answer.string() +
                          "' '" + socket().string() + "'";
    for (const auto& line : handOvers[i]) command += " '" + line + "'";
    const std::string id = "h" + std::to_string(i);
    const auto reply = request(
        *connection,
        R"({"id":")" + id + R"(","method":"shell.run","params":{"timeoutMs":20000,"command":)" +
            boost::json::serialize(boost::json::value(command)) + "}}",
        id);
    ASSERT_TRUE(reply && reply->contains("result")) << process->output();
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(answer); }, 20s)) << process->output();
    EXPECT_EQ(fileText(answer), platform::kHandOverTaken) << process->output();
  }
  EXPECT_TRUE(waitFor(
      [&] {
        const std::string output = process->output();
        const auto first = output.find(L("terminal.agentStartIgnored"));
        return first != std::string::npos &&
               output.find(L("terminal.agentStartIgnored"), first + 1) != std::string::npos;
      },
      20s))
      << process->output();
  EXPECT_TRUE(running(*process)) << process->output();
  for (const auto& made : service.httpRequests()) {
    EXPECT_EQ(made.target.find(kResolve), std::string::npos) << "a link offer was resolved";
  }
}

}  // namespace
}  // namespace kelvo::testing
