// What the owner waits for while another client maps and unmaps windows at 1,000 and 10,000
// changes a second, somewhere on the screen or over the program's own window: the judgement of a
// guarded press (how a followed window shows, caught up with the server, as the answer hold asks
// it: in this process, on the follower the program uses), and, on the running program, the reply
// to an agent's shell command once the owner clicks Deny or, after the hold, Allow, with the
// program's CPU meanwhile. Run inside the desktop session:
//   bash scripts/desktop-session.sh build/bench/kelvo_bench --benchmark_filter='Churn'
#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include "base/base64.hpp"
#include "bench_support.hpp"
#include "desktop_program.hpp"
#include "platform/localization.hpp"
#include "platform/virtual_clock.hpp"
#include "support/accessible_control.hpp"
#include "support/agent_process.hpp"

// Last: Xlib's macros (Bool, None) clash with the headers above.
#include "platform/linux/atspi/atspi_accessibility.hpp"
#include "platform/linux/x11/x_visibility_follower.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace std::chrono_literals;
using namespace kelvo;
using kelvo::testing::cpuSeconds;

struct Place {
  int x = 0, y = 0;
};

// Somewhere on the screen that no window of the benchmarks reaches.
constexpr Place kAway{1500, 900};

// Another client's four small windows, mapped and unmapped in turn at `perSecond` changes a
// second (none: left alone) from `at` on, on a connection and a thread of its own, until the
// object goes.
class WindowChurn {
 public:
  WindowChurn(int perSecond, Place at) {
    if (perSecond <= 0) return;
    thread_ = std::thread([this, perSecond, at] { run(perSecond, at); });
  }
  ~WindowChurn() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  WindowChurn(const WindowChurn&) = delete;
  WindowChurn& operator=(const WindowChurn&) = delete;

  long changes() const { return changes_; }

 private:
  void run(int perSecond, Place at) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(display, DefaultScreen(display));
    std::vector<Window> windows;
    for (int i = 0; i < 4; ++i) {
      windows.push_back(XCreateWindow(display, DefaultRootWindow(display), at.x + 40 * i, at.y, 30,
                                      30, 0, CopyFromParent, InputOutput, CopyFromParent,
                                      CWOverrideRedirect | CWBackPixel, &attributes));
    }
    // In slots of 10 ms, each with its share of the changes.
    constexpr auto kSlot = 10ms;
    const int perSlot = std::max(1, perSecond / 100);
    std::size_t next = 0;
    bool mapping = true;
    for (auto slot = std::chrono::steady_clock::now(); !stop_; slot += kSlot) {
      for (int i = 0; i < perSlot; ++i) {
        if (mapping) {
          XMapRaised(display, windows[next]);
        } else {
          XUnmapWindow(display, windows[next]);
        }
        next = (next + 1) % windows.size();
        if (next == 0) mapping = !mapping;
      }
      XSync(display, False);
      changes_ += perSlot;
      std::this_thread::sleep_until(slot + kSlot);
    }
    XCloseDisplay(display);
  }

  std::atomic<bool> stop_{false};
  std::atomic<long> changes_{0};
  std::thread thread_;
};

bool noDisplay(benchmark::State& state) {
  if (std::getenv("DISPLAY") != nullptr) return false;
  state.SkipWithError("no X display: run inside scripts/desktop-session.sh");
  return true;
}

// Arguments: changes a second; 1: the changing windows over the followed one, 0: elsewhere.
void BM_ChurnJudgement(benchmark::State& state) {
  if (noDisplay(state)) return;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return state.SkipWithError("no display");
  const Place at{200, 200};
  const Window window = XCreateWindow(display, DefaultRootWindow(display), at.x, at.y, 400, 300, 0,
                                      CopyFromParent, InputOutput, CopyFromParent, 0, nullptr);
  XSizeHints hints{};
  hints.flags = USPosition;
  hints.x = at.x;
  hints.y = at.y;
  XSetWMNormalHints(display, window, &hints);
  platform::VirtualTime time;
  platform::XVisibilityFollower follower([](std::uint64_t) { return false; });
  follower.follow(window, time.monotonic());
  XMapWindow(display, window);
  XSync(display, False);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (follower.visibility(window, true).state != platform::WindowVisibility::State::whole) {
    if (std::chrono::steady_clock::now() > deadline) {
      XCloseDisplay(display);
      return state.SkipWithError("the window never showed whole");
    }
    std::this_thread::sleep_for(10ms);
  }

  const bool over = state.range(1) == 1;
  WindowChurn churn(static_cast<int>(state.range(0)), over ? Place{at.x + 50, at.y + 50} : kAway);
  std::this_thread::sleep_for(200ms);  // under way; set-up, not measured
  const long before = churn.changes();
  const auto start = std::chrono::steady_clock::now();
  int unknown = 0;
  bench::timedLoop(
      state, "no judgement",
      [] {
        std::this_thread::sleep_for(2ms);  // presses come apart, not back to back
        return 0;
      },
      [&](int) {
        const auto seen = follower.visibility(window, true);
        unknown += seen.state == platform::WindowVisibility::State::unknown;
        return true;
      });
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["changes_per_s"] = static_cast<double>(churn.changes() - before) / seconds;
  state.counters["not_caught_up"] = unknown;
  XDestroyWindow(display, window);
  XCloseDisplay(display);
}
BENCHMARK(BM_ChurnJudgement)
    ->ArgsProduct({{0, 1000, 10000}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(300);

bool clickAt(base::Point at) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XTestFakeMotionEvent(display, -1, static_cast<int>(at.x), static_cast<int>(at.y), 0);
  XTestFakeButtonEvent(display, 1, True, 0);
  XTestFakeButtonEvent(display, 1, False, 0);
  XSync(display, False);
  XCloseDisplay(display);
  return true;
}

// The program linked with one connection that holds "shell" under the default policy, which
// asks the owner before each command; its drawn pointer off.
struct ShellAsker {
  static std::string connections() {
    const std::string text =
        R"([{"id": "conn_1", "platformName": "Acme Agents", "scopes": ["shell"], "policy": {}}])";
    return base::base64Encode({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  }

  bench::DesktopProgram program{R"(, "kelvo.showAgentCursor": false, "kelvo.connections": )"
                                R"({"$data": ")" +
                                    connections() + R"("})",
                                "connected"};
  platform::AtspiAccessibility accessibility;
  std::size_t read = 0;
  int asked = 0;

  ~ShellAsker() {
    if (!program.agent) return;
    program.agent->signal(SIGTERM);
    program.agent->wait(10s);
  }

  // Asks to run a command once the last question's panel is gone; returns its id once the panel
  // shows `button`, with where it is.
  std::optional<std::pair<std::string, base::Point>> ask(const std::string& button) {
    for (const auto gone = std::chrono::steady_clock::now() + 5s;
         std::chrono::steady_clock::now() < gone &&
         testing::controlCentre(accessibility, program.agent->pid(), button);) {
      std::this_thread::sleep_for(20ms);
    }
    const std::string id = "s" + std::to_string(++asked);
    program.connection->sendText(R"({"id": ")" + id +
                                 R"(", "method": "shell.run", "connectionId": "conn_1", )"
                                 R"("params": {"command": "true"}})");
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (const auto at = testing::controlCentre(accessibility, program.agent->pid(), button)) {
        return std::pair(id, *at);
      }
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

  // The reply to `id`, once it comes (20 s at most).
  std::optional<std::string> replyTo(const std::string& id) {
    const std::string marker = R"("id":")" + id + R"(")";
    for (;;) {
      const auto frame = program.connection->waitForFrame(read, 20s);
      if (!frame) return std::nullopt;
      ++read;
      if (frame->payload.find(marker) != std::string::npos &&
          frame->payload.find(R"("method")") == std::string::npos) {
        return frame->payload;
      }
    }
  }

  // Where the program's main window is, away from the panels (centred on the screen).
  std::optional<Place> mainWindow() {
    for (const auto& window :
         platform::EwmhWorkspace().windows(true).value_or(std::vector<platform::WindowEntry>{})) {
      if (window.pid != program.agent->pid()) continue;
      return Place{static_cast<int>(window.frame.x) + 40, static_cast<int>(window.frame.y) + 60};
    }
    return std::nullopt;
  }
};

// The owner answers an agent's shell command with `button` (Deny at once; Allow once the panel
// has been on show past the hold) while another client changes windows. Arguments: changes a
// second; 1: the changing windows over the program's main window, 0: elsewhere.
void answerUnderChurn(benchmark::State& state, const std::string& button,
                      std::chrono::milliseconds readFor, const char* expected) {
  if (noDisplay(state)) return;
  if (!bench::accessibilityOn()) return state.SkipWithError("the accessibility bus stays off");
  ShellAsker asker;
  if (!asker.program.connection) return state.SkipWithError("the program did not connect");
  asker.program.waitForItsWindow();
  std::this_thread::sleep_for(2s);  // start-up work settles; set-up, not measured
  const auto main = asker.mainWindow();
  if (!main) return state.SkipWithError("no main window");
  WindowChurn churn(static_cast<int>(state.range(0)), state.range(1) == 1 ? *main : kAway);
  std::this_thread::sleep_for(200ms);
  const long before = churn.changes();
  const double cpuBefore = cpuSeconds(asker.program.agent->pid()) * 1000.0;
  const auto start = std::chrono::steady_clock::now();
  bench::timedLoop(
      state, "the program did not answer",
      [&] {
        auto shown = asker.ask(button);
        std::this_thread::sleep_for(readFor);  // the owner reads the question
        return shown;
      },
      [&](const std::optional<std::pair<std::string, base::Point>>& shown) {
        if (!shown || !clickAt(shown->second)) return false;
        const auto reply = asker.replyTo(shown->first);
        return reply && reply->find(expected) != std::string::npos;
      });
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["changes_per_s"] = static_cast<double>(churn.changes() - before) / seconds;
  state.counters["program_cpu_percent"] =
      (cpuSeconds(asker.program.agent->pid()) * 1000.0 - cpuBefore) / 10.0 / seconds;
}

void BM_ChurnDeny(benchmark::State& state) {
  answerUnderChurn(state, L("confirm.deny"), 300ms, "denied_by_user");
}
BENCHMARK(BM_ChurnDeny)
    ->ArgsProduct({{0, 1000, 10000}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

void BM_ChurnAllow(benchmark::State& state) {
  answerUnderChurn(state, L("confirm.allow"), 1500ms, R"("result")");
}
BENCHMARK(BM_ChurnAllow)
    ->ArgsProduct({{0, 1000, 10000}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace
