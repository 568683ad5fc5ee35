// Stress runs by hand (scripts/stress-stalls.sh; DISABLED_, so not in CI), beside busy loops:
// many drops of the service's connection, five programs at once each asked for a move, five starts
// of one program then a move, link addresses handed over one by one and by many starts at once.
// Each waits 15 s for what it asks; on a stall the stuck program's threads are written with gdb
// to /tmp/stalls-gdb-<pid>.txt and its CPU time over the next 5 s is told. Counts come from the
// environment (STRESS_*, see the script).
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include <boost/json/serialize.hpp>

#include "blackbox_support.hpp"
#include "real_desktop_support.hpp"
#include "support/busy_loops.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int envInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v ? std::atoi(v) : fallback;
}

double loadAverage() {
  double one = 0;
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &one) != 1) one = 0;
    std::fclose(f);
  }
  return one;
}

void dumpThreads(pid_t pid, const std::string& why) {
  const std::string out = "/tmp/stalls-gdb-" + std::to_string(pid) + ".txt";
  const std::string command =
      "gdb -p " + std::to_string(pid) + " -batch -ex 'thread apply all bt' > " + out + " 2>&1";
  std::fprintf(stderr, "STALL (%s): threads of %d in %s\n", why.c_str(), pid, out.c_str());
  [[maybe_unused]] int rc = std::system(command.c_str());
}

// One program of several, each with its own service and settings.
struct Instance : BlackBoxTest {
  void TestBody() override {}
  using BlackBoxTest::launch;
  using BlackBoxTest::linkedScenario;
  using BlackBoxTest::process;
  using BlackBoxTest::scenario;
  using BlackBoxTest::service;
  using BlackBoxTest::settings;
  using BlackBoxTest::waitForObject;
};

class StallsStress : public BlackBoxTest {
 protected:
  void dropMany(bool wake);
  // Starts the program whose links the service resolves to an offer (the consent window shows).
  void startOffering() {
    service.route("POST", kResolve, 200,
                  R"({"platform": {"name": "Acme", "verifiedDomain": "acme.test"},
                      "requestedScopes": ["screen", "input"], "machineToken": "t"})");
    launch({"--verbose"}, envInt("STRESS_REAL", 0) != 0);
    ASSERT_TRUE(says("KelvoAgent: ", 30s)) << process->output();
  }
};

// Drops the connection again and again; each time the program must come back by its backoff
// (1 to 1.3 s after a sign of life), or at once after a wake.
void StallsStress::dropMany(bool wake) {
  const int drops = envInt("STRESS_DROPS", 150);
  const BusyLoops busy(envInt("STRESS_BUSY", 8), std::chrono::minutes(30));
  scenario(linkedScenario());
  launch({"--verbose"});
  auto connection = service.waitForConnection(0, 30s);
  ASSERT_TRUE(connection) << process->output();
  ASSERT_TRUE(connection->waitForFrame(0, 15s));
  double worst = 0;
  int stepped = 0;  // reconnections that took 2 s or more: the backoff went up a step
  for (int i = 1; i <= drops; ++i) {
    connection->drop();
    const auto dropped = Clock::now();
    if (wake) control("wake");
    auto next = service.waitForConnection(static_cast<std::size_t>(i), 15s);
    if (!next) {
      const double before = cpuSeconds(process->pid());
      std::this_thread::sleep_for(5s);
      const double after = cpuSeconds(process->pid());
      dumpThreads(process->pid(), "drop " + std::to_string(i));
      FAIL() << "drop " << i << ": no reconnection in 15 s; cpu in next 5 s " << after - before
             << " load " << loadAverage() << "\n"
             << process->output();
    }
    const double took = std::chrono::duration<double>(Clock::now() - dropped).count();
    worst = std::max(worst, took);
    if (took >= 2) ++stepped;
    connection = std::move(*next);
    // The heartbeat on open: the sign of life that starts the backoff again.
    if (!connection->waitForFrame(0, 15s)) {
      dumpThreads(process->pid(), "no heartbeat after drop " + std::to_string(i));
      FAIL() << "no heartbeat after drop " << i << "\n" << process->output();
    }
  }
  std::fprintf(stderr, "drops %d worst %.2f s, %d took 2 s or more, load %.1f\n", drops, worst,
               stepped, loadAverage());
}

TEST_F(StallsStress, DISABLED_ManyDropsByBackoff) {
  dropMany(false);
}

TEST_F(StallsStress, DISABLED_ManyDropsWithWake) {
  dropMany(true);
}

// Five programs started at once, each asked for a move as soon as it is connected.
void fiveMoves(bool real) {
  const int rounds = envInt("STRESS_ROUNDS", 10);
  const int count = envInt("STRESS_PROGRAMS", 5);
  const BusyLoops busy(envInt("STRESS_BUSY", 8), std::chrono::minutes(30));
  std::optional<KeychainToken> token;
  if (real) {
    ASSERT_TRUE(switchOnAccessibility());
    token.emplace("machine-token-1");
  }
  double worst = 0;
  for (int round = 1; round <= rounds; ++round) {
    std::vector<std::unique_ptr<Instance>> programs;
    for (int i = 0; i < count; ++i) {
      auto p = std::make_unique<Instance>();
      p->scenario(Instance::linkedScenario("machine-token-1", R"(
        "apps": [{"pid": 4242, "bundleId": "com.example.Mail", "name": "Mail", "active": true}],
        "windows": [{"pid": 4242, "title": "Mail", "width": 800, "height": 600}])"));
      p->settings(R"({"KelvoMode": "cloud"})");
      programs.push_back(std::move(p));
    }
    for (auto& p : programs) p->launch({"--verbose"}, real);
    std::vector<std::optional<FakeConnection>> connections;
    for (auto& p : programs) {
      connections.push_back(p->service.waitForConnection(0, 60s));
      ASSERT_TRUE(connections.back()) << p->process->output();
    }
    std::vector<Clock::time_point> sent;
    for (int i = 0; i < count; ++i) {
      connections[i]->sendText(R"({"id": "m1", "method": "actions.perform",
          "params": {"actions": [{"type": "move", "x": )" +
                               std::to_string(100 + 10 * i) + R"(, "y": 100}]}})");
      sent.push_back(Clock::now());
    }
    for (int i = 0; i < count; ++i) {
      auto reply = Instance::waitForObject(
          *connections[i],
          [](const boost::json::object& o) { return o.contains("id") && o.at("id") == "m1"; }, 15s);
      if (!reply) {
        dumpThreads(programs[i]->process->pid(), "move round " + std::to_string(round));
        FAIL() << "round " << round << " program " << i << ": no reply in 15 s, load "
               << loadAverage() << "\n"
               << programs[i]->process->output();
      }
      const double took = std::chrono::duration<double>(Clock::now() - sent[i]).count();
      worst = std::max(worst, took);
      EXPECT_TRUE(reply->contains("result")) << boost::json::serialize(*reply);
    }
    std::fprintf(stderr, "round %d worst %.2f s load %.1f\n", round, worst, loadAverage());
  }
}

TEST_F(StallsStress, DISABLED_FiveProgramsMoveSim) {
  fiveMoves(false);
}
TEST_F(StallsStress, DISABLED_FiveProgramsMoveReal) {
  fiveMoves(true);
}

// Link addresses handed over one after another to the running program.
TEST_F(StallsStress, DISABLED_ManyLinksHandedOver) {
  const int links = envInt("STRESS_LINKS", 30);
  const BusyLoops busy(envInt("STRESS_BUSY", 8), std::chrono::minutes(30));
  ASSERT_NO_FATAL_FAILURE(startOffering());
  for (int i = 0; i < links; ++i) {
    const auto start = Clock::now();
    auto another = launchAnother({"kelvo://link?token=t" + std::to_string(i)});
    const auto status = another->wait(30s);
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    if (status != 0) {
      dumpThreads(process->pid(), "link " + std::to_string(i));
      FAIL() << "link " << i << ": status " << (status ? *status : -1) << " after " << took
             << " s load " << loadAverage() << "\n"
             << another->output() << "\n---\n"
             << process->output();
    }
    const auto resolved = service.waitForHttpRequest(static_cast<std::size_t>(i), 15s);
    if (!resolved) {
      dumpThreads(process->pid(), "resolve " + std::to_string(i));
      FAIL() << "link " << i << ": no resolve, load " << loadAverage() << "\n" << process->output();
    }
    std::fprintf(stderr, "link %d handed over in %.2f s load %.1f\n", i, took, loadAverage());
  }
}

// Link addresses handed over by many starts at once, round after round.
TEST_F(StallsStress, DISABLED_ManyStartsAtOnce) {
  const int rounds = envInt("STRESS_ROUNDS", 10);
  const int starts = envInt("STRESS_STARTS", 12);
  const BusyLoops busy(envInt("STRESS_BUSY", 8), std::chrono::minutes(30));
  ASSERT_NO_FATAL_FAILURE(startOffering());
  for (int round = 1; round <= rounds; ++round) {
    const auto start = Clock::now();
    std::vector<std::unique_ptr<AgentProcess>> others;
    for (int i = 0; i < starts; ++i) {
      auto environment = env;
      environment["KELVO_BACKEND"] = "sim";
      others.push_back(std::make_unique<AgentProcess>(
          std::vector<std::string>{"kelvo://link?token=r" + std::to_string(round) + "s" +
                                   std::to_string(i)},
          environment, dir.path() / ("start" + std::to_string(i) + ".log")));
    }
    int failed = 0;
    for (auto& other : others) {
      const auto status = other->wait(40s);
      if (status != 0) {
        ++failed;
        std::fprintf(stderr, "round %d: a start ended with %d: %s\n", round, status ? *status : -1,
                     other->output().c_str());
      }
    }
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    std::fprintf(stderr, "round %d: %d of %d taken in %.2f s load %.1f\n", round, starts - failed,
                 starts, took, loadAverage());
    if (failed > 0) {
      dumpThreads(process->pid(), "starts round " + std::to_string(round));
      FAIL() << process->output();
    }
  }
}

// Five starts of one program at once (one settings file): one runs, the others hand over; the
// one that runs is asked for a move as soon as it is connected.

class StallsStartsStress : public StallsStress {
 public:
  void run(bool real) {
    const int rounds = envInt("STRESS_ROUNDS", 10);
    const BusyLoops busy(envInt("STRESS_BUSY", 8), std::chrono::minutes(30));
    std::optional<KeychainToken> token;
    if (real) {
      ASSERT_TRUE(switchOnAccessibility());
      token.emplace("machine-token-1");
    }
    scenario(linkedScenario("machine-token-1", R"(
        "apps": [{"pid": 4242, "bundleId": "com.example.Mail", "name": "Mail", "active": true}],
        "windows": [{"pid": 4242, "title": "Mail", "width": 800, "height": 600}])"));
    settings(R"({"KelvoMode": "cloud", "kelvo.welcomeSeen": true})");
    double worst = 0;
    for (int round = 1; round <= rounds; ++round) {
      std::vector<std::unique_ptr<AgentProcess>> starts;
      auto environment = env;
      environment["KELVO_BACKEND"] = real ? "linux" : "sim";
      if (real) {
        environment.erase("KELVO_SIM_SCENARIO");
        environment.erase("KELVO_SIM_CONTROL");
      }
      for (int i = 0; i < 5; ++i) {
        starts.push_back(std::make_unique<AgentProcess>(
            std::vector<std::string>{"--verbose"}, environment,
            dir.path() / ("r" + std::to_string(round) + "s" + std::to_string(i) + ".log")));
      }
      auto connection = service.waitForConnection(static_cast<std::size_t>(round - 1), 60s);
      ASSERT_TRUE(connection) << starts[0]->output();
      AgentProcess* running = nullptr;
      ASSERT_TRUE(waitFor(
          [&] {
            int ended = 0;
            for (auto& s : starts) {
              if (s->wait(0ms)) {
                ++ended;
              } else {
                running = s.get();
              }
            }
            return ended == 4;
          },
          30s));
      connection->sendText(R"({"id": "m1", "method": "actions.perform",
          "params": {"actions": [{"type": "move", "x": 120, "y": 100}]}})");
      const auto sent = Clock::now();
      auto reply = waitForObject(
          *connection,
          [](const boost::json::object& o) { return o.contains("id") && o.at("id") == "m1"; }, 15s);
      if (!reply) {
        dumpThreads(running->pid(), "starts then move, round " + std::to_string(round));
        FAIL() << "round " << round << ": no reply in 15 s, load " << loadAverage() << "\n"
               << running->output();
      }
      worst = std::max(worst, std::chrono::duration<double>(Clock::now() - sent).count());
      EXPECT_TRUE(reply->contains("result")) << boost::json::serialize(*reply);
      std::fprintf(stderr, "round %d worst %.2f s load %.1f\n", round, worst, loadAverage());
      running->signal(SIGTERM);
      ASSERT_TRUE(running->wait(20s));
    }
  }
};

TEST_F(StallsStartsStress, DISABLED_FiveStartsThenMoveSim) {
  run(false);
}
TEST_F(StallsStartsStress, DISABLED_FiveStartsThenMoveReal) {
  run(true);
}

}  // namespace
}  // namespace kelvo::testing
