// The accessibility tree of a real GTK 3 application: run in the desktop session
// (scripts/desktop-session.sh). The walk is capped at 1500 elements and must stay well inside its
// 2.0 s budget. The application is gtk3-demo's flow box page: its hundreds of colour swatches, a
// few elements each, fill the whole cap (elements=1500, truncated=1).
//
// BM_TreeRequest asks the running program for "ui.tree", as the service does (what users wait
// for); BM_TreeWalk is the walk alone in this process, to show where the time goes;
// BM_TreePyatspiWalk is the peer, the same application walked with pyatspi (tree_peer.py,
// Debian's python3-pyatspi).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "desktop/accessibility_tree.hpp"
#include "desktop_program.hpp"
#include "platform/linux/atspi/atspi_accessibility.hpp"
#include "platform/settings_store.hpp"
#include "platform/sim/sim_desktop_permissions.hpp"
#include "platform/sim/sim_workspace.hpp"
#include "platform/system_clocks.hpp"
#include "support/fake_requests.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using namespace kelvo;

// The application, started with one argument and stopped by its pid.
struct App {
  pid_t pid = 0;
  explicit App(const char* path, const char* arg = nullptr) {
    char* argv[] = {const_cast<char*>(path), const_cast<char*>(arg), nullptr};
    if (posix_spawn(&pid, path, nullptr, nullptr, argv, environ) != 0) pid = 0;
  }
  ~App() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

void BM_TreeWalk(benchmark::State& state) {
  App app("/usr/bin/gtk3-demo", "--run=flowbox");
  platform::AtspiAccessibility api;
  if (app.pid <= 0 || !api.connected()) {
    state.SkipWithError("needs the desktop session and gtk3-demo");
    return;
  }
  platform::AxElement application;
  for (int i = 0; i < 100 && !application; ++i) {
    application = api.applicationElement(app.pid);
    if (!application) std::this_thread::sleep_for(200ms);
  }
  if (!application) {
    state.SkipWithError("the application did not reach the accessibility bus");
    return;
  }
  std::this_thread::sleep_for(2s);  // let it lay out its pages

  boost::asio::io_context io;
  platform::SystemClocks clocks;
  const auto settingsPath = std::filesystem::temp_directory_path() / "kelvo-tree-bench.json";
  platform::SettingsStore settings(settingsPath);
  HiddenAppsStore hidden(settings, io.get_executor());
  platform::SimDesktopPermissions permissions;
  platform::SimWorkspace workspace;
  ElectronAccessibility chromiumSwitch(api, io.get_executor());
  AccessibilityTree reader({api, permissions, workspace, hidden, chromiumSwitch, clocks.monotonic(),
                            clocks.wall(), io.get_executor()});

  std::size_t elements = 0;
  bool truncated = false;
  for (auto _ : state) {
    api.runExclusive([&] {
      api.setMessagingTimeout(application, reader.messagingTimeout);
      auto walk = reader.walkOnce(application, TreeCapturing::Scope::allWindows, false);
      elements = walk.elements.size();
      truncated = walk.truncated;
    });
  }
  state.counters["elements"] = static_cast<double>(elements);
  state.counters["truncated"] = truncated ? 1 : 0;
  state.counters["budget_s"] = reader.totalTimeout;
  std::filesystem::remove(settingsPath);
}
BENCHMARK(BM_TreeWalk)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_TreeRequest(benchmark::State& state) {
  // The accessibility switch on, as the permission request leaves it.
  if (std::system("dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
                  "org.freedesktop.DBus.Properties.Set string:org.a11y.Status "
                  "string:IsEnabled variant:boolean:true >/dev/null") != 0) {
    state.SkipWithError("the accessibility bus could not be switched on");
    return;
  }
  bench::DesktopProgram program;
  auto& connection = program.connection;
  // Started after the program's window, so that the demo's is the one in front.
  program.waitForItsWindow();
  App app("/usr/bin/gtk3-demo", "--run=flowbox");
  if (!connection || app.pid <= 0) {
    state.SkipWithError("the program did not connect, or gtk3-demo did not start");
    return;
  }
  std::size_t read = 0;
  int sent = 0;
  auto ask = [&]() -> std::optional<boost::json::object> {
    const std::string id = "t" + std::to_string(++sent);
    auto reply = testing::askOnce(
        *connection, read,
        R"({"method":"ui.tree","params":{"scope":"all_windows","interactiveOnly":false,"format":"json"},"id":")" +
            id + R"("})",
        id);
    if (!reply || !reply->contains("result")) return std::nullopt;
    return reply->at("result").as_object();
  };
  auto count = [](const std::optional<boost::json::object>& result) -> std::size_t {
    return result ? result->at("elements").as_array().size() : 0;
  };
  // Until the demo is in front and laid out.
  std::optional<boost::json::object> result;
  for (int i = 0; i < 100 && count(result) < 300; ++i) {
    result = ask();
    if (count(result) < 300) std::this_thread::sleep_for(300ms);
  }
  for (auto _ : state) result = ask();
  if (const char* dump = std::getenv("KELVO_TREE_DUMP"); dump && result) {
    if (FILE* f = std::fopen(dump, "w")) {
      std::fputs(boost::json::serialize(*result).c_str(), f);
      std::fclose(f);
    }
  }
  state.counters["elements"] = static_cast<double>(count(result));
  state.counters["truncated"] = result && result->at("truncated") == true ? 1 : 0;
}
BENCHMARK(BM_TreeRequest)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_TreePyatspiWalk(benchmark::State& state) {
  constexpr const char* kPython = "/usr/bin/python3";
  if (std::system("/usr/bin/python3 -c 'import pyatspi' 2>/dev/null") != 0) {
    state.SkipWithError("python3-pyatspi is not installed: no comparison in this run");
    return;
  }
  App app("/usr/bin/gtk3-demo", "--run=flowbox");
  if (app.pid <= 0) return state.SkipWithError("gtk3-demo did not start");
  std::this_thread::sleep_for(2s);  // let it lay out its pages
  // The script times each walk itself (after one walk to warm up), one line per walk.
  const std::string command = std::string(kPython) + " " KELVO_BENCH_DIR "/tree_peer.py " +
                              std::to_string(app.pid) + " " + std::to_string(state.max_iterations);
  FILE* peer = popen(command.c_str(), "r");
  if (peer == nullptr) return state.SkipWithError("the peer did not start");
  int elements = 0;
  for (auto _ : state) {
    double seconds = 0;
    if (std::fscanf(peer, " walk %lf %d", &seconds, &elements) != 2) {
      state.SkipWithError("the peer's walk failed");
      break;
    }
    state.SetIterationTime(seconds);
  }
  pclose(peer);
  state.counters["elements"] = elements;
}
BENCHMARK(BM_TreePyatspiWalk)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
