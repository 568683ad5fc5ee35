// The program's own window on the real desktop, which has no tray: it opens, but behind the
// window the owner is using, which keeps the focus (agents would be refused while this program's
// own window is in front); closed, it comes back in front when the program is started again.
#include <algorithm>

#include "blackbox_support.hpp"
#include "platform/localization.hpp"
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

}  // namespace
}  // namespace kelvo::testing
