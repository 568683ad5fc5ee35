// A whole accessibility-tree walk of a real GTK 3 application, as the "ui.tree" request makes it:
// run in the desktop session (scripts/desktop-session.sh). The walk is capped at 1500 elements
// and must stay well inside its 2.0 s budget. The application is gtk3-demo's flow box page: its
// hundreds of colour swatches, a few elements each, fill the whole cap (elements=1500,
// truncated=1).

#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "desktop/accessibility_tree.hpp"
#include "platform/linux/atspi_accessibility.hpp"
#include "platform/settings_store.hpp"
#include "platform/sim/sim_desktop_permissions.hpp"
#include "platform/sim/sim_workspace.hpp"
#include "platform/system_clocks.hpp"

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

}  // namespace
