// The running program as a user meets it: how long from start until the service hears its first
// heartbeat, how much memory it holds once connected and idle, and what a trivial request costs
// through it (compare BM_LoopbackTcpRoundTrip in websocket_bench.cpp, the bare loopback peer).
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/stat.h>

#include "bench_support.hpp"
#include "support/agent_process.hpp"
#include "support/fake_requests.hpp"
#include "support/fake_service.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using kelvo::testing::AgentProcess;
using kelvo::testing::FakeService;
using kelvo::testing::TempDir;

// The environment of the program on the simulated desktop, linked and pointed at `service`;
// its files are written into `dir`.
std::map<std::string, std::string> linkedSimProgram(const TempDir& dir,
                                                    const FakeService& service) {
  const auto info =
      dir.write("info.json", R"({"KelvoGatewayURL": ")" + service.baseUrl() + R"("})");
  const auto scenario = dir.write(
      "scenario.json",
      R"({"secrets": [{"service": "dev.kelvo.agent", "account": "machine_token", "value": "t"}]})");
  return {{"KELVO_BACKEND", "sim"},
          {"KELVO_SIM_SCENARIO", scenario.string()},
          {"KELVO_SETTINGS_FILE", (dir.path() / "settings.json").string()},
          {"KELVO_INFO_FILE", info.string()}};
}

void BM_StartToFirstHeartbeat(benchmark::State& state) {
  double idleResidentMiB = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TempDir dir("kelvo-bench");
    FakeService service;
    auto environment = linkedSimProgram(dir, service);
    state.ResumeTiming();

    AgentProcess agent({}, std::move(environment), dir.path() / "agent.log");
    auto connection = service.waitForConnection(0, 30s);
    if (!connection || !connection->waitForFrame(0, 30s)) {
      state.SkipWithError("no heartbeat from the program");
      break;
    }

    state.PauseTiming();
    std::this_thread::sleep_for(2s);  // let start-up work settle before measuring memory
    idleResidentMiB = static_cast<double>(agent.residentBytes()) / (1024.0 * 1024.0);
    agent.signal(SIGTERM);
    agent.wait(10s);
    state.ResumeTiming();
  }
  state.counters["idle_rss_MiB"] = idleResidentMiB;
}
BENCHMARK(BM_StartToFirstHeartbeat)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// "permissions.get" asked of the running program (simulated desktop) over its WebSocket, one at a
// time: router, permission check, reply writer, send, and the hand-offs between their threads.
void BM_TrivialRequest(benchmark::State& state) {
  TempDir dir("kelvo-bench");
  FakeService service;
  AgentProcess agent({}, linkedSimProgram(dir, service), dir.path() / "agent.log");
  auto connection = service.waitForConnection(0, 30s);
  if (!connection) return state.SkipWithError("the program did not connect");
  std::size_t read = 0;
  int sent = 0;
  auto ask = [&] {
    const std::string id = "p" + std::to_string(++sent);
    auto reply = kelvo::testing::askOnce(
        *connection, read, R"({"method":"permissions.get","params":{},"id":")" + id + R"("})", id);
    return reply && reply->contains("result");
  };
  for (int i = 0; i < 200; ++i) {
    if (!ask()) return state.SkipWithError("no answer to permissions.get");
  }
  kelvo::bench::timedLoop(state, "no answer", ask);
  agent.signal(SIGTERM);
  agent.wait(10s);
}
BENCHMARK(BM_TrivialRequest)->UseManualTime()->Iterations(2000);

}  // namespace
