// The running program on the real desktop, linked to a fake service: what it costs while idle
// (wake-ups of all its threads and CPU time, read from /proc), and a click asked over its
// WebSocket with the drawn pointer off, beside `xdotool mousemove X Y click 1` in the same run.
// Run inside the desktop session:
//   bash scripts/desktop-session.sh build/bench/kelvo_bench --benchmark_filter='ProgramIdle|Click'
// KELVO_BENCH_IDLE_SECONDS sets the idle window (default 60).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/json/serialize.hpp>
#include <signal.h>

#include "bench_support.hpp"
#include "busy_screen.hpp"
#include "desktop_program.hpp"
#include "support/fake_requests.hpp"

// Last: Xlib's macros (Bool, None) clash with the headers above.
#include "program_windows.hpp"

namespace {

using namespace std::chrono_literals;
using namespace kelvo;

struct ThreadCount {
  std::string name;
  unsigned long long switches = 0;  // voluntary and involuntary context switches
  unsigned long long cpuNs = 0;     // time on a CPU
};

// Every thread of `pid` by thread id.
std::map<std::string, ThreadCount> threadsOf(pid_t pid) {
  std::map<std::string, ThreadCount> threads;
  std::error_code ec;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    ThreadCount count;
    std::ifstream(task.path() / "comm") >> count.name;
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.find("ctxt_switches:") == std::string::npos) continue;
      count.switches += std::stoull(line.substr(line.find(':') + 1));
    }
    std::ifstream(task.path() / "schedstat") >> count.cpuNs;
    threads[task.path().filename().string()] = count;
  }
  return threads;
}

// Argument 1: the program's windows closed first, as on a desktop with a tray, where none is
// open; 0: as the session leaves it (no tray: the main window stays open, following the
// permissions through the desktop's change signal).
void BM_ProgramIdle(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("no X display: run inside scripts/desktop-session.sh");
    return;
  }
  const char* asked = std::getenv("KELVO_BENCH_IDLE_SECONDS");
  const auto window = std::chrono::seconds(asked != nullptr ? std::atoi(asked) : 60);
  if (!bench::accessibilityOn())
    return state.SkipWithError("the accessibility bus did not switch on");
  bench::DesktopProgram program;
  if (!program.connection) return state.SkipWithError("the program did not connect");
  const pid_t pid = program.agent->pid();
  if (state.range(0) == 1) {
    program.waitForItsWindow();
    bench::closeWindowsOf(pid);
  }
  for (auto _ : state) {
    std::this_thread::sleep_for(5s);  // start-up work settles; set-up, not measured
    const auto before = threadsOf(pid);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(window);
    const auto after = threadsOf(pid);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);

    unsigned long long switches = 0;
    unsigned long long cpuNs = 0;
    std::vector<std::pair<unsigned long long, std::string>> wakers;
    for (const auto& [id, now] : after) {
      const auto then = before.find(id);
      const ThreadCount zero{};
      const ThreadCount& was = then != before.end() ? then->second : zero;
      switches += now.switches - was.switches;
      cpuNs += now.cpuNs - was.cpuNs;
      if (now.switches > was.switches) {
        std::ostringstream what;
        what << now.name << "/" << id << " "
             << static_cast<double>(now.cpuNs - was.cpuNs) / 1e6 * 60 / seconds << " ms/min";
        wakers.emplace_back(now.switches - was.switches, what.str());
      }
    }
    std::sort(wakers.rbegin(), wakers.rend());
    std::ostringstream label;
    for (const auto& [count, what] : wakers) {
      label << what << " " << static_cast<double>(count) / seconds << "/s; ";
    }
    state.SetLabel(label.str());
    state.counters["wakeups_per_s"] = static_cast<double>(switches) / seconds;
    state.counters["cpu_ms_per_min"] = static_cast<double>(cpuNs) / 1e6 * 60 / seconds;
    state.counters["threads"] = static_cast<double>(after.size());
  }
  program.agent->signal(SIGTERM);
  program.agent->wait(10s);
}
BENCHMARK(BM_ProgramIdle)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

// A point of a terminal of the busy screen that no window of `pid` covers.
std::optional<base::Point> clickPoint(pid_t pid) {
  const auto windows = platform::EwmhWorkspace().windows(true);
  if (!windows) return std::nullopt;
  for (const base::Point candidate :
       {base::Point{320, 800}, base::Point{960, 800}, base::Point{1600, 300}}) {
    bool free = true;
    for (const auto& window : *windows) {
      if (!window.frame.contains(candidate)) continue;
      free = window.pid != pid;
      break;  // the front window at the point decides
    }
    if (free) return candidate;
  }
  return std::nullopt;
}

void BM_ProgramClick(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("no X display: run inside scripts/desktop-session.sh");
    return;
  }
  bench::BusyScreen::get();
  if (!bench::accessibilityOn())
    return state.SkipWithError("the accessibility bus did not switch on");
  bench::DesktopProgram program(R"(, "kelvo.showAgentCursor": false)");
  if (!program.connection) return state.SkipWithError("the program did not connect");
  program.waitForItsWindow();
  std::this_thread::sleep_for(2s);  // start-up work settles; set-up, not measured
  const auto at = clickPoint(program.agent->pid());
  if (!at) return state.SkipWithError("no point of the screen free of the program's window");
  const std::string x = std::to_string(static_cast<int>(at->x));
  const std::string y = std::to_string(static_cast<int>(at->y));

  std::size_t read = 0;
  int sent = 0;
  std::string refused;
  auto click = [&] {
    const std::string id = "c" + std::to_string(++sent);
    auto reply = testing::askOnce(*program.connection, read,
                                  R"({"method":"actions.perform","params":{"actions":[)"
                                  R"({"type":"click","x":)" +
                                      x + R"(,"y":)" + y + R"(}]},"id":")" + id + R"("})",
                                  id);
    if (reply && !reply->contains("result")) refused = boost::json::serialize(*reply);
    return reply && reply->contains("result");
  };
  if (!click()) return state.SkipWithError(("the program did not click: " + refused).c_str());
  // The peer's click alternates with the program's, so both meet the same load.
  const bool peerInstalled = bench::onPath("xdotool");
  std::vector<double> peer;
  bench::timedLoop(
      state, "the program did not click",
      [&] {
        if (!peerInstalled) return 0;
        const auto start = std::chrono::steady_clock::now();
        if (bench::runToEnd({"xdotool", "mousemove", x, y, "click", "1"})) {
          peer.push_back(
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        return 0;
      },
      [&](int) { return click(); });
  if (!peerInstalled) state.SetLabel("xdotool is not installed: apt-get install -y xdotool");
  if (!peer.empty()) {
    std::sort(peer.begin(), peer.end());
    state.counters["xdotool_median_us"] = peer[peer.size() / 2] * 1e6;
  }
  program.agent->signal(SIGTERM);
  program.agent->wait(10s);
}
BENCHMARK(BM_ProgramClick)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace
