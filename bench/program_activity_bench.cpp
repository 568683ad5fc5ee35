// The activity log through the running program (simulated desktop, drawn on the session's X
// display, drawn pointer off), linked to a fake service: the main thread's CPU time and the
// replies' wait for agent moves that each log an entry, with the log empty or holding its 500
// entries, the main window closed (as on a desktop with a tray) or open, with no live agent or
// four (the session has no tray, so the main window carries them in its strip); a reconnection,
// which logs two entries; and resident memory as the log turns over. Run inside the desktop
// session:
//   bash scripts/desktop-session.sh build-rel/bench/kelvo_bench --benchmark_filter=ProgramActivity
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <signal.h>

#include "app/activity_entry.hpp"
#include "base/uuid_text.hpp"
#include "platform/settings_store.hpp"
#include "protocol/json_coding.hpp"
#include "protocol/json_value.hpp"
#include "support/agent_process.hpp"
#include "support/fake_requests.hpp"
#include "support/fake_service.hpp"
#include "support/temp_dir.hpp"

// Last: Xlib's macros (Bool, None) clash with the headers above.
#include "program_windows.hpp"

namespace {

using namespace std::chrono_literals;
using namespace kelvo;

// CPU time of the main thread of `pid` (its id is the pid's), in milliseconds.
double mainThreadCpuMs(pid_t pid) {
  unsigned long long ns = 0;
  std::ifstream("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat") >>
      ns;
  return static_cast<double>(ns) / 1e6;
}

// `count` entries of agent actions, newest first, ten minutes apart (so they span several days).
std::string storedLog(int count) {
  std::vector<ActivityEntry> entries;
  const auto now = std::chrono::system_clock::now();
  for (int i = 0; i < count; ++i) {
    entries.push_back(ActivityEntry{.id = base::newUuidText(),
                                    .at = now - i * 10min,
                                    .platformName = "Acme Agents",
                                    .summary = "Moved the pointer",
                                    .kind = ActivityKind::actions,
                                    .connectionId = "conn_1",
                                    .note = "1 action",
                                    .detail = "move(100, 100)",
                                    .count = std::nullopt,
                                    .agentName = "Ada"});
  }
  return json::serialize(json::toJson(entries));
}

// The program on the simulated desktop with one granted connection and `stored` log entries.
struct ActivityProgram {
  testing::TempDir dir{"kelvo-activity-bench"};
  testing::FakeService service;
  std::optional<testing::AgentProcess> agent;
  std::optional<testing::FakeConnection> connection;
  std::size_t read = 0;
  int sent = 0;

  explicit ActivityProgram(int stored) {
    {
      platform::SettingsStore settings(dir.path() / "settings.json");
      settings.setBool("kelvo.welcomeSeen", true);
      settings.setBool("kelvo.showAgentCursor", false);
      settings.setData("kelvo.connections", R"([{"id": "conn_1", "platformName": "Acme Agents",)"
                                            R"( "scopes": ["screen", "input"], "policy": {}}])");
      if (stored > 0) settings.setData("kelvo.activity", storedLog(stored));
    }
    const auto info =
        dir.write("info.json", R"({"KelvoGatewayURL": ")" + service.baseUrl() + R"("})");
    const auto scenario = dir.write(
        "scenario.json",
        R"({"secrets": [{"service": "dev.kelvo.agent", "account": "machine_token", "value": "t"}]})");
    agent.emplace(std::vector<std::string>{},
                  std::map<std::string, std::string>{
                      {"KELVO_BACKEND", "sim"},
                      {"KELVO_SIM_SCENARIO", scenario.string()},
                      {"KELVO_SETTINGS_FILE", (dir.path() / "settings.json").string()},
                      {"KELVO_INFO_FILE", info.string()}},
                  dir.path() / "agent.log");
    connection = service.waitForConnection(0, 30s);
  }
  ~ActivityProgram() {
    agent->signal(SIGTERM);
    agent->wait(10s);
  }

  // The service names `count` live agents: one holding, one paused, the rest waiting; true once
  // the program took them.
  bool liveAgents(int count) {
    std::string holder = "null", waiting, paused;
    for (int n = 1; n <= count; ++n) {
      const std::string agent = R"({"ref":"a)" + std::to_string(n) + R"(","name":"Agent )" +
                                std::to_string(n) +
                                R"(","task":"Filing the invoices","connectionId":"conn_1",)"
                                R"("since":"2026-01-01T10:00:00.000Z"})";
      if (n == 1) {
        holder = agent;
      } else if (n == count) {
        paused = agent;
      } else {
        waiting += (waiting.empty() ? "" : ",") + agent;
      }
    }
    auto reply =
        testing::askOnce(*connection, read,
                         R"({"id":"agents","method":"agents.update","params":{"holder":)" + holder +
                             R"(,"waiting":[)" + waiting + R"(],"paused":[)" + paused + "]}}",
                         "agents");
    return reply && reply->contains("result");
  }
  // One move of the pointer, logged as an entry of the connection; true when it was done.
  bool move() {
    const std::string id = "m" + std::to_string(++sent);
    const std::string x = std::to_string(100 + sent % 500);
    auto reply = testing::askOnce(
        *connection, read,
        R"({"method":"actions.perform","connectionId":"conn_1","agent":{"name":"Ada"},)"
        R"("params":{"actions":[{"type":"move","x":)" +
            x + R"(,"y":200}]},"id":")" + id + R"("})",
        id);
    return reply && reply->contains("result");
  }
  // Waits for the next heartbeat (every 15 s), so that a stretch measured right after it has
  // none of its work; false when none came.
  bool afterHeartbeat() {
    for (;;) {
      auto frame = connection->waitForFrame(read, 20s);
      if (!frame) return false;
      ++read;
      if (frame->payload.find(R"("method":"heartbeat")") != std::string::npos) return true;
    }
  }
  double mainCpuMs() const { return mainThreadCpuMs(agent->pid()); }
  double residentMiB() const {
    return static_cast<double>(agent->residentBytes()) / (1024.0 * 1024.0);
  }
};

// The program with `stored` entries and `agents` live agents once its start-up work settled, its
// windows closed first when `closed`; none, the benchmark skipped, without a display or a
// connection.
std::unique_ptr<ActivityProgram> activity(benchmark::State& state, int stored, bool closed,
                                          int agents = 0) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("no X display: run inside scripts/desktop-session.sh");
    return nullptr;
  }
  auto program = std::make_unique<ActivityProgram>(stored);
  if (!program->connection) {
    state.SkipWithError("the program did not connect");
    return nullptr;
  }
  if (agents > 0 && !program->liveAgents(agents)) {
    state.SkipWithError("the program did not take the live agents");
    return nullptr;
  }
  std::this_thread::sleep_for(3s);
  if (closed) {
    bench::closeWindowsOf(program->agent->pid());
    std::this_thread::sleep_for(1s);
  }
  return program;
}

// The middle value.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Arguments: entries stored at start (0 or 500); 1 when the main window is closed first; live
// agents (0 or 4).
// Each iteration, between two heartbeats: a stretch idle, for what the program spends with
// nothing asked; a move that puts up the working frame (counted apart), and 250 ms later twenty
// moves 250 ms apart while the frame stays, as in the middle of an agent's session, counted from
// the first request until 1 s after the last reply. The counters are the iterations' medians.
void BM_ProgramActivityMoves(benchmark::State& state) {
  constexpr int kMoves = 20;
  const auto started = activity(state, static_cast<int>(state.range(0)), state.range(1) == 1,
                                static_cast<int>(state.range(2)));
  if (!started) return;
  ActivityProgram& program = *started;
  std::vector<double> mains, perMove, idles, firsts, replies;
  for (auto _ : state) {
    if (!program.afterHeartbeat()) return state.SkipWithError("no heartbeat");
    double mainBefore = program.mainCpuMs();
    std::this_thread::sleep_for(kMoves * 250ms + 1s);
    const double idle = program.mainCpuMs() - mainBefore;

    mainBefore = program.mainCpuMs();
    auto next = std::chrono::steady_clock::now() + 250ms;
    if (!program.move()) return state.SkipWithError("a move was not done");
    std::this_thread::sleep_until(next);
    firsts.push_back(program.mainCpuMs() - mainBefore);

    mainBefore = program.mainCpuMs();
    double waited = 0;
    for (int i = 0; i < kMoves; ++i) {
      std::this_thread::sleep_until(next);
      next += 250ms;
      const auto start = std::chrono::steady_clock::now();
      if (!program.move()) return state.SkipWithError("a move was not done");
      waited += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    std::this_thread::sleep_for(1s);
    const double main = program.mainCpuMs() - mainBefore;
    state.SetIterationTime(waited);
    mains.push_back(main);
    perMove.push_back((main - idle) / kMoves);
    idles.push_back(idle);
    replies.push_back(waited * 1e3 / kMoves);
    std::this_thread::sleep_for(3s);  // the working frame goes before the next idle stretch
  }
  state.counters["main_cpu_ms"] = median(mains);
  state.counters["main_cpu_ms_per_move"] = median(perMove);
  state.counters["idle_main_cpu_ms"] = median(idles);
  state.counters["first_move_main_cpu_ms"] = median(firsts);
  state.counters["reply_ms_per_move"] = median(replies);
  state.counters["rss_MiB"] = program.residentMiB();
}
BENCHMARK(BM_ProgramActivityMoves)
    ->ArgsProduct({{0, 500}, {1, 0}, {0, 4}})
    ->ArgNames({"stored", "closed", "agents"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// Argument: entries stored at start. Five reconnections (the service drops the socket; the
// program logs the loss and, once connected again, "Connected"), counted from each drop until
// 1 s after the new connection, the backoff's idle wait included.
void BM_ProgramActivityReconnect(benchmark::State& state) {
  constexpr int kReconnections = 5;
  const auto started = activity(state, static_cast<int>(state.range(0)), true);
  if (!started) return;
  ActivityProgram& program = *started;
  for (auto _ : state) {
    double main = 0;
    for (int i = 1; i <= kReconnections; ++i) {
      const double before = program.mainCpuMs();
      program.connection->drop();
      program.connection = program.service.waitForConnection(i, 30s);
      if (!program.connection) return state.SkipWithError("the program did not reconnect");
      std::this_thread::sleep_for(1s);
      main += program.mainCpuMs() - before;
    }
    state.SetIterationTime(main / 1e3);
    state.counters["main_cpu_ms_per_reconnection"] = main / kReconnections;
  }
  state.counters["rss_MiB"] = program.residentMiB();
}
BENCHMARK(BM_ProgramActivityReconnect)
    ->Arg(0)
    ->Arg(500)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Resident memory with the main window open, the log empty at start: after 500 logged moves
// (the log full) and after 1000 (every entry replaced once), asked back to back.
void BM_ProgramActivityMemory(benchmark::State& state) {
  const auto started = activity(state, 0, false);
  if (!started) return;
  ActivityProgram& program = *started;
  for (auto _ : state) {
    const double before = program.mainCpuMs();
    const auto start = std::chrono::steady_clock::now();
    std::vector<double> resident;
    for (int round = 0; round < 2; ++round) {
      for (int i = 0; i < 500; ++i) {
        if (!program.move()) return state.SkipWithError("a move was not done");
      }
      std::this_thread::sleep_for(2s);
      resident.push_back(program.residentMiB());
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    state.counters["rss_MiB_after_500"] = resident[0];
    state.counters["rss_MiB_after_1000"] = resident[1];
    state.counters["main_cpu_ms_per_move"] = (program.mainCpuMs() - before) / 1000;
  }
}
BENCHMARK(BM_ProgramActivityMemory)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
