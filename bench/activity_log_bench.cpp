// One activity entry on the main thread with a full log (500 entries) in a real settings file:
// the time until the main loop is free again, entry and file write included. With coalesced
// writes, entries logged in one turn of the loop share one write. And the main thread's part
// alone, the write left to another thread as the program leaves it.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "app/agent_state.hpp"
#include "platform/settings_store.hpp"
#include "platform/sim/sim_login_session.hpp"
#include "platform/system_clocks.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace kelvo;

enum class Writes {
  atOnce,     // each change writes the file
  coalesced,  // after the turn, on this thread
  elsewhere,  // by another thread: not run here
};

// A settings file in a private temporary folder.
struct FullLog {
  kelvo::testing::TempDir dir{"kelvo-activity"};
  std::filesystem::path folder = dir.path();
  boost::asio::io_context io;
  platform::SystemClocks clocks;
  platform::SimLoginSession session;
  std::unique_ptr<platform::SettingsStore> settings;
  std::unique_ptr<AgentState> state;

  explicit FullLog(Writes writes) {
    settings = std::make_unique<platform::SettingsStore>(folder / "defaults.json");
    if (writes == Writes::coalesced) {
      settings->coalesceWrites(
          [this](std::function<void()> write) { boost::asio::post(io, std::move(write)); });
    } else if (writes == Writes::elsewhere) {
      settings->coalesceWrites([](std::function<void()>) {});
    }
    state = std::make_unique<AgentState>(AgentState::Services{
        *settings, session, clocks.wall(), clocks.continuous(), io.get_executor()});
    for (int i = 0; i < 500; ++i) logOne(i);
    endTurn();
  }
  ~FullLog() {
    state.reset();
    settings.reset();
  }

  // Runs what the turn left for the loop (the coalesced write).
  void endTurn() {
    io.restart();
    io.poll();
  }

  void logOne(int i) {
    state->log("Acme Agents", "Clicked the button \"Send\" in Mail",
               {.kind = ActivityKind::actions,
                .connectionId = "conn-" + std::to_string(i % 7),
                .note = "3 actions",
                .detail = "click(412, 318); type \"hello\"; key return",
                .agentName = "Ada"});
  }
};

// One entry per turn of the loop: the entry and its write.
void BM_LogOneEntryPerTurn(benchmark::State& bench) {
  FullLog log(bench.range(0) != 0 ? Writes::coalesced : Writes::atOnce);
  int i = 0;
  for (auto _ : bench) {
    log.logOne(i++);
    log.endTurn();
  }
  bench.SetLabel(bench.range(0) != 0 ? "coalesced" : "written at once");
}
BENCHMARK(BM_LogOneEntryPerTurn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Ten entries in one turn (a burst of requests): ten writes, or one.
void BM_LogTenEntriesInOneTurn(benchmark::State& bench) {
  FullLog log(bench.range(0) != 0 ? Writes::coalesced : Writes::atOnce);
  int i = 0;
  for (auto _ : bench) {
    for (int k = 0; k < 10; ++k) log.logOne(i++);
    log.endTurn();
  }
  bench.SetLabel(bench.range(0) != 0 ? "coalesced" : "written at once");
}
BENCHMARK(BM_LogTenEntriesInOneTurn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One entry, the main thread's part alone: the settings' write (joining and encoding the list)
// is left to another thread, as in the program.
void BM_LogOneEntryMainThreadPart(benchmark::State& bench) {
  FullLog log(Writes::elsewhere);
  int i = 0;
  for (auto _ : bench) log.logOne(i++);
}
BENCHMARK(BM_LogOneEntryMainThreadPart)->Unit(benchmark::kMicrosecond);

}  // namespace
