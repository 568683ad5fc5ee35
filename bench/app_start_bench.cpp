// The running program as a user meets it: how long from start until the service hears its first
// heartbeat, and how much memory it holds once connected and idle.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "support/agent_process.hpp"
#include "support/fake_service.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using kelvo::testing::AgentProcess;
using kelvo::testing::FakeService;
using kelvo::testing::TempDir;

void BM_StartToFirstHeartbeat(benchmark::State& state) {
  double idleResidentMiB = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TempDir dir("kelvo-bench");
    FakeService service;
    const auto info =
        dir.write("info.json", R"({"KelvoGatewayURL": ")" + service.baseUrl() + R"("})");
    const auto scenario = dir.write(
        "scenario.json",
        R"({"secrets": [{"service": "dev.kelvo.agent", "account": "machine_token", "value": "t"}]})");
    state.ResumeTiming();

    AgentProcess agent({},
                       {{"KELVO_BACKEND", "sim"},
                        {"KELVO_SIM_SCENARIO", scenario.string()},
                        {"KELVO_SETTINGS_FILE", (dir.path() / "settings.json").string()},
                        {"KELVO_INFO_FILE", info.string()}},
                       dir.path() / "agent.log");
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

}  // namespace
