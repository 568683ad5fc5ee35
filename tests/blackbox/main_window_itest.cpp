// The program's own window on the real desktop, which has no tray: it opens, but behind the
// window the owner is using, which keeps the focus (agents would be refused while this program's
// own window is in front); closed, it comes back in front when the program is started again. It
// carries the live agents and Quit, and stays on a netbook's screen however many agents are live.
// What the owner pressed and scrolled stays where it was while the window changes.
#include <algorithm>

#include "accessibility_reader_support.hpp"
#include "blackbox_support.hpp"
#include "platform/localization.hpp"
#include "real_desktop_support.hpp"
#include "recording_support.hpp"
#include "x_pointer_support.hpp"
#include "x_screen_support.hpp"
#include "x_windows_support.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;

std::ptrdiff_t stackIndex(pid_t pid) {
  const auto pids = stackingPids();
  const auto found = std::find(pids.begin(), pids.end(), pid);
  return found == pids.end() ? -1 : found - pids.begin();
}

// The program's main window, while the window manager lists it.
std::optional<ManagedWindow> mainWindowOf(pid_t pid) {
  for (const auto& window : managedWindows()) {
    if (window.pid == pid && window.title == L("window.main")) return window;
  }
  return std::nullopt;
}

// The program's element on the accessibility bus, once it has registered there.
std::optional<AccessibleElement> applicationOf(const AccessibilityReader& reader, pid_t pid) {
  std::optional<AccessibleElement> application;
  waitFor([&] { return (application = reader.application(pid)).has_value(); }, 20s);
  return application;
}

// The update (id "u") that makes "Agent 1" to "Agent 14" live: one holding, ten waiting, three
// paused.
std::string fourteenAgents() {
  const auto agent = [](int n) {
    return R"({"ref": "a)" + std::to_string(n) + R"(", "name": "Agent )" + std::to_string(n) +
           R"(", "task": "Filing the invoices", "connectionId": "conn_1",
               "since": "2026-01-01T10:00:00.000Z"})";
  };
  std::string waiting, paused;
  for (int n = 2; n <= 11; ++n) waiting += (n > 2 ? "," : "") + agent(n);
  for (int n = 12; n <= 14; ++n) paused += (n > 12 ? "," : "") + agent(n);
  return R"({"id": "u", "method": "agents.update", "params": {"holder": )" + agent(1) +
         R"(, "waiting": [)" + waiting + R"(], "paused": [)" + paused + "]}}";
}

TEST_F(BlackBoxTest, WithoutATrayTheMainWindowOpensBehindTheFocusedWindow) {
  AgentProcess owner({"-title", "owner"}, {}, dir.path() / "xterm.log", "/usr/bin/xterm");
  ASSERT_TRUE(waitFor([&] { return activeWindowPid() == owner.pid(); }, 20s));

  launch({}, /*real=*/true);
  ASSERT_TRUE(waitFor([&] { return stackIndex(process->pid()) >= 0; }, 30s)) << process->output();
  // Twice: the first answer follows the window manager's handling of the new window, the second
  // the focus events that handling caused.
  ASSERT_TRUE(syncWithWindowManager());
  ASSERT_TRUE(syncWithWindowManager());

  EXPECT_EQ(activeWindowPid(), owner.pid());
  // The program lowers its window once the window manager has mapped it.
  EXPECT_TRUE(waitFor([&] { return stackIndex(owner.pid()) > stackIndex(process->pid()); }, 10s));
  EXPECT_EQ(activeWindowPid(), owner.pid());
}

// The owner closes the window with the window manager, later starts the program again (as its
// menu entry does): the running program's window comes back, in front with the focus.
TEST_F(BlackBoxTest, AStartWithoutALinkBringsTheClosedMainWindowBack) {
  AgentProcess owner({"-title", "owner"}, {}, dir.path() / "xterm.log", "/usr/bin/xterm");
  ASSERT_TRUE(waitFor([&] { return activeWindowPid() == owner.pid(); }, 20s));
  launch({}, /*real=*/true);
  std::optional<ManagedWindow> window;
  ASSERT_TRUE(waitFor([&] { return (window = mainWindowOf(process->pid())).has_value(); }, 30s))
      << process->output();
  ASSERT_TRUE(closeWindow(window->id));
  ASSERT_TRUE(waitFor([&] { return !mainWindowOf(process->pid()); }, 20s));

  auto again = launchAnother({});
  EXPECT_EQ(again->wait(30s), 0) << again->output();
  EXPECT_TRUE(waitFor(
      [&] { return mainWindowOf(process->pid()) && activeWindowPid() == process->pid(); }, 20s))
      << "the main window did not come back in front";
  EXPECT_EQ(process->wait(0ms), std::nullopt) << "the running program ended";
}

// Fourteen agents live on a 1024x600 screen (a netbook's): the whole window, title bar included,
// stays within the screen (its agents scroll) and Quit is where the owner sees it; a click there
// ends the program.
// The program on the real desktop, linked, with one connection of Acme ("conn_1").
class LinkedTest : public BlackBoxTest {
 protected:
  // Starts it; the service's end of its socket, once it connected.
  std::optional<FakeConnection> startLinked() {
    settings(R"({"kelvo.connections": )" +
             dataValue(R"([{"id": "conn_1", "platformName": "Acme", "scopes": ["screen"],
                            "policy": {}}])") +
             "}");
    launch({}, /*real=*/true);
    return service.waitForConnection(0, 30s);
  }

  KeychainToken token{"machine-token-1"};
};

TEST_F(LinkedTest, ManyLiveAgentsKeepTheMainWindowOnANetbookScreenWithQuitInReach) {
  constexpr int kWidth = 1024, kHeight = 600;
  ScreenOfSize screen(kWidth, kHeight);
  ASSERT_TRUE(screen.ok());
  ASSERT_TRUE(switchOnAccessibility());
  auto connection = startLinked();
  ASSERT_TRUE(connection) << process->output();

  const auto reply = request(*connection, fourteenAgents(), "u");
  ASSERT_TRUE(reply && !reply->contains("error")) << process->output();

  AccessibilityReader reader;
  const auto application = applicationOf(reader, process->pid());
  ASSERT_TRUE(application) << process->output();
  const std::string title = L("window.main");
  ASSERT_TRUE(
      waitFor([&] { return reader.extents(*application, title, "Agent 14").has_value(); }, 20s))
      << "the last agent never showed";

  // The window manager has the window's new size a moment after the program laid it out.
  std::optional<ManagedWindow> window;
  std::optional<ScreenRect> quit;
  const auto within = [](int start, int length, int limit) {
    return start >= 0 && start + length <= limit;
  };
  const bool inView = waitFor(
      [&] {
        window = mainWindowOf(process->pid());
        quit = reader.extents(*application, title, L("menu.quit"));
        return window && quit &&
               within(window->x - window->frameLeft,
                      window->frameLeft + window->width + window->frameRight, kWidth) &&
               within(window->y - window->frameTop,
                      window->frameTop + window->height + window->frameBottom, kHeight) &&
               within(quit->x, quit->width, kWidth) && within(quit->y, quit->height, kHeight) &&
               quit->height > 0;
      },
      10s);
  ASSERT_TRUE(window && quit);
  EXPECT_TRUE(inView) << "window " << window->width << "x" << window->height << "+" << window->x
                      << "+" << window->y << " in a frame of " << window->frameTop << " above, "
                      << window->frameBottom << " below; Quit " << quit->width << "x"
                      << quit->height << "+" << quit->x << "+" << quit->y;
  ASSERT_TRUE(clickAt(quit->x + quit->width / 2, quit->y + quit->height / 2));
  EXPECT_EQ(process->wait(20s), 0) << process->output();
}

// Fourteen agents come live on a large screen (1920x1080) and leave again: Quit, which the owner
// may be aiming at, stays where it was throughout, and the window takes back its first size.
TEST_F(LinkedTest, AgentsComingAndGoingLeaveQuitWhereItWas) {
  ScreenOfSize screen(1920, 1080);
  ASSERT_TRUE(screen.ok());
  ASSERT_TRUE(switchOnAccessibility());
  auto connection = startLinked();
  ASSERT_TRUE(connection) << process->output();
  AccessibilityReader reader;
  const auto application = applicationOf(reader, process->pid());
  ASSERT_TRUE(application) << process->output();
  const std::string title = L("window.main");
  const auto quit = [&] { return reader.extents(*application, title, L("menu.quit")); };
  std::optional<ScreenRect> before;
  ASSERT_TRUE(waitFor([&] { return (before = quit()).has_value(); }, 20s)) << process->output();
  ASSERT_TRUE(syncWithWindowManager());
  before = quit();
  const auto first = mainWindowOf(process->pid());
  ASSERT_TRUE(before && first);

  const auto expectQuitStill = [&](const char* when) {
    // Laid out anew a moment after the change: Quit must not have moved by then, nor after.
    ASSERT_TRUE(syncWithWindowManager());
    const auto now = quit();
    ASSERT_TRUE(now) << when;
    EXPECT_EQ(now->x, before->x) << when;
    EXPECT_EQ(now->y, before->y) << when;
  };
  const auto reply = request(*connection, fourteenAgents(), "u");
  ASSERT_TRUE(reply && !reply->contains("error")) << process->output();
  ASSERT_TRUE(
      waitFor([&] { return reader.extents(*application, title, "Agent 14").has_value(); }, 20s))
      << "the last agent never showed";
  expectQuitStill("with the agents live");

  const auto none = request(*connection,
                            R"({"id": "n", "method": "agents.update",
                                "params": {"waiting": [], "paused": []}})",
                            "n");
  ASSERT_TRUE(none && !none->contains("error")) << process->output();
  ASSERT_TRUE(
      waitFor([&] { return !reader.extents(*application, title, "Agent 1").has_value(); }, 20s))
      << "the agents never left";
  expectQuitStill("once the agents left");
  std::optional<ManagedWindow> last;
  EXPECT_TRUE(waitFor(
      [&] {
        last = mainWindowOf(process->pid());
        return last && last->height == first->height && last->y == first->y;
      },
      5s))
      << "the window is " << (last ? last->height : 0) << " high at " << (last ? last->y : 0)
      << ", first " << first->height << " at " << first->y;
}

// The owner presses Pause while a recording runs: the recording ends, the header offers Resume
// and the side column's rows change, but the column stays scrolled where it was (the connections
// and their Manage in view) and the button the owner pressed stays where it was.
TEST_F(RecordingTest, APauseThatEndsARecordingLeavesTheMainWindowsSideColumnWhereItWas) {
  ASSERT_TRUE(switchOnAccessibility());  // acting needs it
  KeychainToken token("machine-token-1");
  seedRecording();
  launch({}, /*real=*/true);
  auto connection = service.waitForConnection(0, 20s);
  ASSERT_TRUE(connection) << process->output();

  AccessibilityReader reader;
  const auto application = applicationOf(reader, process->pid());
  ASSERT_TRUE(application) << process->output();
  const std::string title = L("window.main");
  const auto where = [&](const std::string& name) {
    return reader.extents(*application, title, name);
  };
  std::optional<ScreenRect> pause;
  ASSERT_TRUE(waitFor([&] { return (pause = where(L("menu.pause"))).has_value(); }, 20s))
      << process->output();

  // A recording runs once the agent acted.
  ASSERT_NO_FATAL_FAILURE(act(*connection, 300));
  ASSERT_TRUE(waitFor([&] { return !recordings().empty(); }, 20s)) << process->output();
  ASSERT_TRUE(syncWithWindowManager());
  const auto manage = where(L("main.manage"));
  ASSERT_TRUE(manage) << "no Manage in the side column";

  ASSERT_TRUE(clickAt(pause->x + pause->width / 2, pause->y + pause->height / 2));
  ASSERT_TRUE(says(L("terminal.recordingSaved", recordings().at(0).filename().string())))
      << process->output();
  std::optional<ScreenRect> resume;
  ASSERT_TRUE(waitFor([&] { return (resume = where(L("menu.resume"))).has_value(); }, 20s))
      << process->output();
  const auto after = where(L("main.manage"));
  ASSERT_TRUE(after);
  EXPECT_EQ(after->y, manage->y) << "the side column scrolled";
  // Right-aligned, it grew to the left for its longer title.
  EXPECT_EQ(resume->x + resume->width, pause->x + pause->width);
  EXPECT_EQ(resume->y, pause->y);
}

}  // namespace
}  // namespace kelvo::testing
