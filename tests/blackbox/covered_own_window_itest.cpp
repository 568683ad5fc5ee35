// The program's own window on the real desktop with another window over it: a click on that
// window is carried out, a click on what shows of the program's window is refused.
#include <boost/json/serialize.hpp>

#include "blackbox_support.hpp"
#include "platform/localization.hpp"
#include "real_desktop_support.hpp"
#include "support/fake_requests.hpp"
#include "x_windows_support.hpp"

// Last: Xlib's macros (Bool, None) clash with the headers above.
#include "platform/linux/x11/ewmh_workspace.hpp"

#include <X11/Xlib.h>

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;
using boost::json::object;

// The managed window of `pid` titled `title`, as the window manager lists it.
std::optional<platform::WindowEntry> windowTitled(platform::Workspace& workspace, pid_t pid,
                                                  const std::string& title) {
  const auto windows = workspace.windows(true);
  if (!windows) return std::nullopt;
  for (const auto& window : *windows) {
    if (window.pid == pid && window.title == title) return window;
  }
  return std::nullopt;
}

// The front window containing `point`.
std::optional<platform::WindowEntry> frontAt(platform::Workspace& workspace, base::Point point) {
  const auto windows = workspace.windows(true);
  if (!windows) return std::nullopt;
  for (const auto& window : *windows) {
    if (window.frame.contains(point)) return window;
  }
  return std::nullopt;
}

TEST_F(BlackBoxTest, AWindowOverTheMainWindowTakesClicksAndTheRestOfItIsRefused) {
  ASSERT_TRUE(switchOnAccessibility());
  KeychainToken token("covered-token");
  settings(R"({"KelvoMode": "cloud"})");
  launch({}, /*real=*/true);
  auto connection = service.waitForConnection(0, 30s);
  ASSERT_TRUE(connection) << process->output();

  // Without a tray the main window opens.
  platform::EwmhWorkspace workspace;
  const std::string title = L("window.main");
  std::optional<platform::WindowEntry> main;
  ASSERT_TRUE(waitFor(
      [&] {
        main = windowTitled(workspace, process->pid(), title);
        return main && main->frame.width >= 880 && main->frame.height >= 620;
      },
      30s))
      << process->output();

  // A terminal over the middle of it, raised.
  AgentProcess xterm({"-title", "cover", "-geometry", "20x5+0+0"}, {}, dir.path() / "xterm.log",
                     "/usr/bin/xterm");
  ASSERT_TRUE(xterm.started());
  std::optional<platform::WindowEntry> cover;
  ASSERT_TRUE(waitFor(
      [&] { return (cover = windowTitled(workspace, xterm.pid(), "cover")).has_value(); }, 30s));
  const base::Point middle{main->frame.x + main->frame.width / 2,
                           main->frame.y + main->frame.height / 2};
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XMoveResizeWindow(display, static_cast<Window>(cover->id), static_cast<int>(middle.x) - 150,
                    static_cast<int>(middle.y) - 100, 300, 200);
  XRaiseWindow(display, static_cast<Window>(cover->id));
  XCloseDisplay(display);
  ASSERT_TRUE(waitFor(
      [&] {
        syncWithWindowManager();
        const auto front = frontAt(workspace, middle);
        return front && front->pid == xterm.pid();
      },
      30s))
      << "the terminal never lay over the main window";
  main = windowTitled(workspace, process->pid(), title);
  ASSERT_TRUE(main);
  // Inside the main window, beside the terminal.
  const base::Point shown{main->frame.x + 40, main->frame.y + main->frame.height - 40};
  ASSERT_EQ(frontAt(workspace, shown)->pid, process->pid());

  std::size_t read = 0;
  int sent = 0;
  auto click = [&](base::Point at) {
    const std::string id = "c" + std::to_string(++sent);
    const auto reply =
        askOnce(*connection, read,
                R"({"id": ")" + id + R"(", "method": "actions.perform", "params": {"actions": [)" +
                    R"({"type": "click", "x": )" + std::to_string(at.x) + R"(, "y": )" +
                    std::to_string(at.y) + "}]}}",
                id, 30s);
    return reply ? boost::json::serialize(*reply) : std::string("(no reply)");
  };
  EXPECT_EQ(click(middle), R"({"id":"c1","result":{"ok":true}})") << process->output();
  EXPECT_EQ(
      click(shown),
      R"({"id":"c2","error":{"code":"kelvo_ui_protected","message":"Kelvo's own interface is off limits to the agent"}})");
}

}  // namespace
}  // namespace kelvo::testing
