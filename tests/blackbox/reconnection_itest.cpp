// The running program's socket to the service: it keeps reconnecting for as long as the service
// keeps dropping it, what a connection takes comes back, and a quit says goodbye.
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include "blackbox_support.hpp"
#include "service/gateway_client.hpp"
#include "support/test_certificates.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;

std::size_t entriesOf(const std::filesystem::path& folder) {
  std::error_code ec;
  std::size_t count = 0;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    ++count;
  }
  return count;
}

// The program's timer descriptors: links in /proc/<pid>/fd that name a timerfd.
std::size_t timerDescriptorsOf(const AgentProcess& process) {
  std::error_code ec;
  std::size_t count = 0;
  const std::filesystem::path fds = "/proc/" + std::to_string(process.pid()) + "/fd";
  for (std::filesystem::directory_iterator it(fds, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code unreadable;
    if (std::filesystem::read_symlink(it->path(), unreadable).string().find("timerfd") !=
        std::string::npos) {
      ++count;
    }
  }
  return count;
}

// Runs `start` on a thread of its own on which timerfd_create() fails with EMFILE, as it does
// once RLIMIT_NOFILE is reached; a program started there inherits the filter. Lowering the limit
// itself would take the descriptors the sanitizers need for their own checks.
template <class Start>
void withoutTimerDescriptors(Start start) {
#if defined(__x86_64__)
  constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#endif
  std::thread([&] {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_timerfd_create, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EMFILE),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    ASSERT_EQ(::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0), 0);
    ASSERT_EQ(::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program), 0);
    start();
  }).join();
}

struct Usage {
  std::size_t descriptors = 0;
  std::size_t threads = 0;
};

Usage usageOf(const AgentProcess& process) {
  const std::filesystem::path proc = "/proc/" + std::to_string(process.pid());
  return {entriesOf(proc / "fd"), entriesOf(proc / "task")};
}

class ReconnectionTest : public BlackBoxTest {
 protected:
  FakeConnection connectFirst() {
    scenario(linkedScenario());
    launch();
    auto connection = service.waitForConnection(0, 20s);
    if (!connection) throw std::runtime_error("no connection: " + process->output());
    // The first frame, the heartbeat sent at once, is its first sign of life.
    if (!connection->waitForFrame(0, 10s)) throw std::runtime_error("no heartbeat");
    return std::move(*connection);
  }
};

TEST_F(ReconnectionTest, TwoHundredDropsLeaveDescriptorsAndThreadsAsTheyWere) {
  FakeConnection connection = connectFirst();
  // The first reconnections start the worker threads that are made on demand.
  constexpr std::size_t kWarmUp = 20;
  Usage before;
  constexpr std::size_t kDrops = 200;
  for (std::size_t i = 1; i <= kWarmUp + kDrops; ++i) {
    if (i == kWarmUp + 1) {
      ASSERT_TRUE(connection.waitForFrame(0, 10s));
      before = usageOf(*process);
    }
    connection.drop();
    // As after a wake from sleep: the next attempt starts at once, not after its backoff.
    control("wake");
    auto next = service.waitForConnection(i, 10s);
    ASSERT_TRUE(next) << "drop " << i << ": " << process->output();
    connection = std::move(*next);
  }
  ASSERT_TRUE(connection.waitForFrame(0, 10s));
  // What the last socket let go of is closed on other threads, a moment later.
  waitFor(
      [&] {
        const Usage now = usageOf(*process);
        return now.descriptors <= before.descriptors;
      },
      5s);
  const Usage after = usageOf(*process);
  // Either count may catch descriptors or threads of work under way, or ones made on demand
  // after the warm-up (a loaded machine shows more of them); what this guards against grew by
  // one or more with every drop, 200 or more in all.
  EXPECT_LE(after.descriptors, before.descriptors + 20);
  EXPECT_LE(after.threads, before.threads + 20);
}

// A request frame one byte over the largest the program takes is answered with close 1009 on the
// wire, not a reset, though the service is still busy sending it; then the program reconnects.
// Over TLS too, where the program's closing handshake meets the rest of the frame.
TEST_F(ReconnectionTest, AFrameOneByteOverTheLimitIsClosedWith1009) {
  for (const FakeTls tls : {FakeTls::none, FakeTls::trusted}) {
    SCOPED_TRACE(tls == FakeTls::none ? "ws" : "wss");
    FakeService gateway(tls);
    dir.write("info.json", R"({"KelvoGatewayURL": ")" + gateway.baseUrl() + R"("})");
    env["SSL_CERT_FILE"] = testCertificates().caFile;
    scenario(linkedScenario());
    launch();
    auto connection = gateway.waitForConnection(0, 20s);
    ASSERT_TRUE(connection) << process->output();
    ASSERT_TRUE(connection->waitForFrame(0, 10s));
    connection->sendText(std::string(kMaxRequestFrameBytes + 1, 'x'));
    ASSERT_TRUE(connection->waitForEnd(60s));
    std::vector<int> closeCodes;
    for (const FakeFrame& frame : connection->frames()) {
      if (frame.kind == FakeFrame::Kind::close) closeCodes.push_back(frame.closeCode);
    }
    EXPECT_EQ(closeCodes, std::vector<int>{1009}) << process->output();
    // The program read the rest of the frame before it ended the connection: a service that reads
    // only once it has sent (as many do) finds the close frame too, not a reset.
    EXPECT_FALSE(connection->sendFailed());
    EXPECT_TRUE(gateway.waitForConnection(1, 20s)) << process->output();
    process->signal(SIGTERM);
    ASSERT_TRUE(process->wait(20s));
  }
}

// Every timer of the program falls back to waiting without a descriptor: the attempts against a
// service that keeps refusing still come 1, 2, 4 … s apart (times 1 to 1.3), and never spin.
TEST_F(ReconnectionTest, WithoutTimerDescriptorsReconnectingKeepsItsPace) {
  service.refuseUpgrades(503, "{}");
  scenario(linkedScenario());
  withoutTimerDescriptors([this] { launch(); });
  ASSERT_TRUE(service.waitForUpgrade(0, 20s)) << process->output();
  const auto first = std::chrono::steady_clock::now();
  // Attempts at 0, 1–1.3, 3–3.9 and 7–9.1 s: three or four within 8 s.
  std::this_thread::sleep_for(8s);
  const std::size_t attempts = service.upgrades().size();
  EXPECT_GE(attempts, 3u) << process->output();
  EXPECT_LE(attempts, 4u) << "in " << (std::chrono::steady_clock::now() - first) / 1ms << " ms";
  EXPECT_EQ(timerDescriptorsOf(*process), 0u);
  EXPECT_FALSE(process->wait(0ms)) << process->output();
}

// Every way out says goodbye to the service: the socket closes with 1001 (going away) before the
// program ends, where dropping the connection would leave the service to find it gone.
TEST_F(ReconnectionTest, EveryQuitClosesTheSocketWithGoingAway) {
  scenario(linkedScenario());
  const std::pair<const char*, std::function<void()>> quits[] = {
      {"Quit in the main window", [&] { control("main quit"); }},
      {"SIGTERM", [&] { process->signal(SIGTERM); }},
      {"SIGINT (Ctrl+C)", [&] { process->signal(SIGINT); }},
      {"SIGHUP (the session ends)", [&] { process->signal(SIGHUP); }},
  };
  std::size_t index = 0;
  for (const auto& [way, quit] : quits) {
    SCOPED_TRACE(way);
    launch();
    auto connection = service.waitForConnection(index++, 20s);
    ASSERT_TRUE(connection) << process->output();
    ASSERT_TRUE(connection->waitForFrame(0, 10s)) << "open, with its first heartbeat";
    quit();
    ASSERT_TRUE(process->wait(10s)) << process->output();
    ASSERT_TRUE(connection->waitForEnd());
    std::vector<int> closeCodes;
    for (const auto& frame : connection->frames()) {
      if (frame.kind == FakeFrame::Kind::close) closeCodes.push_back(frame.closeCode);
    }
    EXPECT_EQ(closeCodes, std::vector<int>{1001}) << process->output();
  }
}

}  // namespace
}  // namespace kelvo::testing
