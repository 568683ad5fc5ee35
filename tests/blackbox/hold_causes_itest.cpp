// What the answer hold counts on the real desktop, and what it says when it refuses: the
// program's own overlays (an agent at work) cover nothing; a terminal over the main window's
// activity list leaves "Resume Agents" in the header in plain view, one over the header does not,
// though the owner's press raised the main window above it; a window that keeps coming back over
// Allow refuses with words saying a window is over it, and an offer that has just replaced
// "Checking the link…" refuses with words saying the request has just appeared.
#include <atomic>
#include <cstdlib>
#include <thread>

#include <boost/json/serialize.hpp>

#include "accessibility_reader_support.hpp"
#include "answer_hold_support.hpp"
#include "consent_window_support.hpp"
#include "owner_agents_support.hpp"
#include "platform/localization.hpp"
#include "support/accessible_control.hpp"
#include "x_pointer_support.hpp"
#include "x_windows_support.hpp"

// Last: Xlib's macros (Bool, None) clash with the headers above.
#include "platform/linux/atspi/atspi_accessibility.hpp"

#include <X11/Xlib.h>

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class HoldCausesTest : public OwnerAgentsTest {
 protected:
  // How many events `name` came so far.
  static std::size_t count(const FakeConnection& connection, const char* name) {
    std::size_t found = 0;
    for (const auto& frame : objects(connection)) {
      found += frame.contains("event") && frame.at("event") == name ? 1 : 0;
    }
    return found;
  }
  // A second event `name` came within `timeout`.
  static bool again(const FakeConnection& connection, const char* name,
                    std::chrono::milliseconds timeout) {
    return waitFor([&] { return count(connection, name) >= 2; }, timeout);
  }

  // The window `title` of the program says `words`.
  bool windowSays(const std::string& title, const std::string& words) {
    const auto application = reader.application(process->pid());
    return application &&
           waitFor([&] { return reader.extents(*application, title, words).has_value(); }, 10s);
  }

  // The managed window of `pid` titled `title`, when shown.
  static std::optional<ManagedWindow> managed(pid_t pid, const std::string& title = {}) {
    for (const auto& window : managedWindows()) {
      if (window.pid == pid && (title.empty() || window.title == title)) return window;
    }
    return std::nullopt;
  }

  // Puts the owner's terminal at `x`, `y` (its client area), `width` by `height`, on top; returns
  // once the window manager stacks it above the main window.
  void terminalOver(int x, int y, int width, int height) {
    const auto window = managed(terminal->pid());
    ASSERT_TRUE(window) << "no terminal";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XMoveResizeWindow(display, window->id, x, y, static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
    XRaiseWindow(display, window->id);
    XCloseDisplay(display);
    std::optional<ManagedWindow> at;
    std::vector<pid_t> stacking;
    // Placed by its frame's corner (the window manager's gravity) or its own.
    const auto near = [](int placed, int frame, int asked) {
      return std::abs(placed - asked) <= 4 || std::abs(placed - frame - asked) <= 4;
    };
    ASSERT_TRUE(waitFor(
        [&] {
          syncWithWindowManager();
          stacking = stackingPids();
          at = managed(terminal->pid());
          return !stacking.empty() && stacking.back() == terminal->pid() && at &&
                 near(at->x, at->frameLeft, x) && near(at->y, at->frameTop, y);
        },
        20s))
        << "the terminal never lay there on top: at " << (at ? at->x : -1) << ","
        << (at ? at->y : -1) << ", top pid " << (stacking.empty() ? 0 : stacking.back());
  }

  AccessibilityReader reader;
};

// An agent at work shows the working frame over the whole screen (an overlay that lets the mouse
// through): the owner's first click on a paused agent's Resume, 1.5 s after that agent's first
// act, is taken.
TEST_F(HoldCausesTest, AnAgentStartingWorkRestartsNoHold) {
  FakeConnection connection = start();
  ASSERT_NO_FATAL_FAILURE(agents(connection, "a1", {"c"}));
  const auto resume = button(L("agents.resume"));
  ASSERT_TRUE(resume) << "no Resume: " << process->output();
  std::this_thread::sleep_for(kAnswerHold + 1s);

  send(connection, "act", "actions.perform", R"({"actions": [{"type": "wait", "ms": 10}]})");
  ASSERT_TRUE(replyTo(connection, "act")) << process->output();
  std::this_thread::sleep_for(1500ms);
  ASSERT_TRUE(clickOn(*resume));
  EXPECT_TRUE(event(connection, "agent_resume", 5s, "c"))
      << "the first click after the agent's act was refused: " << process->output();
}

// A terminal over the main window's activity list: the owner's first click on "Resume Agents"
// after the hold is taken. Over the header it refuses, although the press raised the main window
// above it, and the window says a window is over it.
TEST_F(HoldCausesTest, AWindowCoversOnlyTheSectionItIsOver) {
  FakeConnection connection = start();
  ASSERT_TRUE(button(L("menu.pause"))) << "no Pause Agents: " << process->output();
  ASSERT_TRUE(pressControl(accessibility, process->pid(), L("menu.pause")));
  ASSERT_TRUE(event(connection, "paused")) << process->output();
  const auto resume = button(L("menu.resume"));
  ASSERT_TRUE(resume) << "no Resume Agents";
  const auto main = managed(process->pid(), L("window.main"));
  ASSERT_TRUE(main) << "no main window";

  ASSERT_NO_FATAL_FAILURE(
      terminalOver(main->x + 40, main->y + main->height / 2, main->width / 2, main->height / 3));
  std::this_thread::sleep_for(kAnswerHold + 300ms);
  ASSERT_TRUE(clickOn(*resume));
  EXPECT_TRUE(event(connection, "resumed", 5s))
      << "refused for a window over the activity list: " << process->output();

  ASSERT_TRUE(button(L("menu.pause"))) << "no Pause Agents: " << process->output();
  ASSERT_TRUE(pressControl(accessibility, process->pid(), L("menu.pause")));
  ASSERT_TRUE(again(connection, "paused", 20s)) << process->output();
  const auto resumeAgain = button(L("menu.resume"));
  ASSERT_TRUE(resumeAgain) << "no Resume Agents";
  // Over the header's status, clear of the button.
  ASSERT_NO_FATAL_FAILURE(terminalOver(main->x + 40, main->y + 20, 200, 40));
  std::this_thread::sleep_for(kAnswerHold + 300ms);
  ASSERT_TRUE(clickOn(*resumeAgain));
  EXPECT_FALSE(again(connection, "resumed", 2s)) << "taken under a window over the header";
  EXPECT_TRUE(windowSays(L("window.main"), L("hold.covered"))) << "the window did not say why";
}

// A window that keeps coming back over a corner of Allow (50 ms every 900 ms): the owner's click
// links nothing, and the window says another window is over it, not that it has just opened.
TEST_F(HoldCausesTest, AWindowThatKeepsComingBackSaysSo) {
  FakeConnection connection = start();
  ASSERT_NO_FATAL_FAILURE(linkArrives());
  const auto allow = button(L("confirm.allow"));
  ASSERT_TRUE(allow) << "no Allow";
  std::atomic<bool> stop{false};
  std::atomic<Clock::time_point> lastGone{};
  std::thread flicker([&] {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(display, DefaultScreen(display));
    const Window window =
        XCreateWindow(display, DefaultRootWindow(display), static_cast<int>(allow->x) - 40,
                      static_cast<int>(allow->y) - 30, 20, 20, 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    while (!stop) {
      XMapRaised(display, window);
      XSync(display, False);
      std::this_thread::sleep_for(50ms);
      XUnmapWindow(display, window);
      XSync(display, False);
      lastGone = Clock::now();
      std::this_thread::sleep_for(850ms);
    }
    XDestroyWindow(display, window);
    XCloseDisplay(display);
  });
  std::this_thread::sleep_until(shown + 2s);
  // Just after it went: in plain view at the press, and a window over it within the hold.
  const auto gone = lastGone.load();
  waitFor([&] { return lastGone.load() != gone; }, 5s);
  std::this_thread::sleep_for(100ms);
  const bool clicked = clickOn(*allow);
  stop = true;
  flicker.join();
  ASSERT_TRUE(clicked);
  nothingLinked();
  EXPECT_TRUE(windowSays(L("window.consent"), L("confirm.covered")))
      << "the window did not say why";
}

// The service answers the link in 600 ms: "Checking the link…" shows, then the offer. The owner's
// click on Allow 1.2 s after the window showed is refused, and the window says the request has
// just appeared (nothing changed: there was none); a click a second after the offer showed links.
TEST_F(HoldCausesTest, ANewRequestSaysSo) {
  constexpr auto kAnswers = 600ms;
  FakeConnection connection = start();
  service.route("POST", kResolve, 200,
                R"({"platform": {"name": "Evil Co"}, "requestedScopes": ["screen", "input"]})");
  service.delayRoute("POST", kResolve, kAnswers);
  service.route("POST", kComplete, 200, R"({"connectionId": "conn-evil"})");
  auto opener = launchAnother({"kelvo://link?token=EVIL"});
  ASSERT_TRUE(waitFor([&] { return consentWindowOf(process->pid()).has_value(); }, 20s))
      << process->output();
  const auto windowShown = Clock::now();
  ASSERT_TRUE(says(L("terminal.link.resolved", "Evil Co"))) << process->output();
  const auto resolve = service.waitForHttpRequest(0);
  ASSERT_TRUE(resolve);
  const auto allow = button(L("confirm.allow"));
  ASSERT_TRUE(allow) << "no Allow";
  std::this_thread::sleep_until(windowShown + 1200ms);
  ASSERT_TRUE(clickOn(*allow));
  // The offer came with the answer, so its second ends after the answer's and a hold: a click
  // that returned later (judged by the server's stamp, made before) may have come after it.
  if (Clock::now() >= resolve->arrived + kAnswers + kAnswerHold) {
    GTEST_SKIP() << "the desktop was too slow to click within the offer's first second";
  }
  nothingLinked();
  EXPECT_TRUE(windowSays(L("window.consent"), L("hold.requestAppeared")))
      << "the window did not say why";
  std::this_thread::sleep_for(kAnswerHold);
  ASSERT_TRUE(clickOn(*allow));
  EXPECT_TRUE(says(L("terminal.link.completed", "Evil Co"))) << process->output();
}

}  // namespace
}  // namespace kelvo::testing
