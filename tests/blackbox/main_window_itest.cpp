// The program's own window on the real desktop: without a tray it opens, but behind the window
// the owner is using, which keeps the focus (agents would be refused while this program's own
// window is in front).
#include <algorithm>

#include "blackbox_support.hpp"
#include "x_windows_support.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;

std::ptrdiff_t stackIndex(pid_t pid) {
  const auto pids = stackingPids();
  const auto found = std::find(pids.begin(), pids.end(), pid);
  return found == pids.end() ? -1 : found - pids.begin();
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

}  // namespace
}  // namespace kelvo::testing
