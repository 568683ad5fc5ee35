// The running program keeps reconnecting for as long as the service keeps dropping it: what a
// connection takes comes back.
#include <filesystem>

#include "blackbox_support.hpp"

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

}  // namespace
}  // namespace kelvo::testing
