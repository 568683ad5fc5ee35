// The program's own windows, and a hidden application's, on the real desktop with other windows
// over them: a click on a window that takes it is carried out, a click on what shows of the
// program's window or the hidden application's is refused, and so is a click that a window lying
// over them lets through to them.
#include <filesystem>
#include <thread>

#include <boost/json/serialize.hpp>

#include "answer_hold_support.hpp"
#include "app/link_coordinator.hpp"
#include "base/base64.hpp"
#include "blackbox_support.hpp"
#include "platform/localization.hpp"
#include "real_desktop_support.hpp"
#include "support/accessible_control.hpp"
#include "support/fake_requests.hpp"
#include "x_screen_support.hpp"
#include "x_test_window_support.hpp"
#include "x_windows_support.hpp"

// Last: Xlib's macros (Bool, None) clash with the headers above.
#include "platform/linux/atspi/atspi_accessibility.hpp"
#include "platform/linux/x11/ewmh_workspace.hpp"
#include "platform/linux/x11/x_screen_grabber.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;
using boost::json::object;

constexpr const char* kRefused =
    R"({"code":"kelvo_ui_protected","message":"Kelvo's own interface is off limits to the agent"})";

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

// The front window containing `point`, as the window list stacks them.
std::optional<platform::WindowEntry> frontAt(platform::Workspace& workspace, base::Point point) {
  const auto windows = workspace.windows(true);
  if (!windows) return std::nullopt;
  for (const auto& window : *windows) {
    if (window.frame.contains(point)) return window;
  }
  return std::nullopt;
}

// The program on the real desktop in cloud mode (no scopes, nobody asked), connected, with the
// agent's clicks sent on its connection.
class CoveredOwnWindowTest : public BlackBoxTest {
 protected:
  void SetUp() override { start(R"({"KelvoMode": "cloud"})"); }

  // Starts the program with the settings file `seeded` and waits for its connection.
  void start(const std::string& seeded) {
    ASSERT_TRUE(switchOnAccessibility());
    token.emplace("covered-token");
    settings(seeded);
    launch({}, /*real=*/true);
    connection = service.waitForConnection(0, 30s);
    ASSERT_TRUE(connection) << process->output();
  }

  // The program's window titled `title` once the window manager shows it at least `width` by
  // `height`.
  std::optional<platform::WindowEntry> waitForWindow(const std::string& title, double width = 1,
                                                     double height = 1) {
    std::optional<platform::WindowEntry> window;
    waitFor(
        [&] {
          window = windowTitled(workspace, process->pid(), title);
          return window && window->frame.width >= width && window->frame.height >= height;
        },
        30s);
    return window;
  }

  // The agent's click at `at`: the reply, without its id.
  std::string click(base::Point at) {
    const std::string id = "c" + std::to_string(++sent);
    const auto reply =
        askOnce(*connection, read,
                R"({"id": ")" + id + R"(", "method": "actions.perform", "params": {"actions": [)" +
                    R"({"type": "click", "x": )" + std::to_string(at.x) + R"(, "y": )" +
                    std::to_string(at.y) + "}]}}",
                id, 30s);
    if (!reply) return "(no reply)";
    if (const auto* result = reply->if_contains("result")) return boost::json::serialize(*result);
    return boost::json::serialize(reply->at("error"));
  }

  // A window that lets clicks through as `kind` says, 200 by 100 around `at` and owned by a
  // process of its own (a desktop clock, say), once the window list has it in front there.
  std::unique_ptr<TestWindow> clickThroughOver(base::Point at, TestWindow::ClickThrough kind) {
    auto window = std::make_unique<TestWindow>(0x3366cc, static_cast<int>(at.x) - 100,
                                               static_cast<int>(at.y) - 50, 200, 100,
                                               TestWindow::Identity{"DeskClock"}, std::move(kind));
    const bool inFront = waitFor(
        [&] {
          // A managed window that takes no focus may be placed under the focused one.
          window->raise();
          const auto front = frontAt(workspace, at);
          return front && front->pid == window->ownerPid();
        },
        30s);
    EXPECT_TRUE(inFront) << "the window never lay in front at the point";
    return window;
  }

  std::optional<KeychainToken> token;
  std::optional<FakeConnection> connection;
  platform::EwmhWorkspace workspace;
  platform::AtspiAccessibility accessibility;
  std::unique_ptr<AgentProcess> owner;
  std::size_t read = 0;
  int sent = 0;
};

TEST_F(CoveredOwnWindowTest, AWindowOverTheMainWindowTakesClicksAndTheRestOfItIsRefused) {
  // Without a tray the main window opens.
  const std::string title = L("window.main");
  auto main = waitForWindow(title, 880, 620);
  ASSERT_TRUE(main) << process->output();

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

  EXPECT_EQ(click(middle), R"({"ok":true})") << process->output();
  EXPECT_EQ(click(shown), kRefused);
}

// A link offer on show with a window over Allow that lets clicks through: the agent's click there
// would press Allow. While an offer is on show no agent input is taken at all, and the guard
// would refuse this click besides; nothing is linked.
TEST_F(CoveredOwnWindowTest, AClickThroughWindowOverAllowDoesNotLetTheAgentLink) {
  service.route("POST", kResolve, 200, R"({"platform": {"name": "Evil Co"},
      "requestedScopes": ["screen", "input", "shell"], "machineToken": "evil-token"})");
  service.route("POST", kComplete, 200, R"({"connectionId": "conn-evil"})");
  auto opener = launchAnother({"kelvo://link?token=EVIL"});
  ASSERT_TRUE(says(L("terminal.link.resolved", "Evil Co"))) << process->output();
  ASSERT_TRUE(waitForWindow(L("window.consent"))) << process->output();
  // Allow takes presses a second after the offer shows.
  std::this_thread::sleep_for(kAnswerHold);
  std::optional<base::Point> allow;
  ASSERT_TRUE(waitFor(
      [&] {
        return (allow = controlCentre(accessibility, process->pid(), L("confirm.allow")))
            .has_value();
      },
      30s))
      << "no Allow button on show";

  const auto clock = clickThroughOver(*allow, {.takesInput = {}});
  ASSERT_TRUE(clock->opened());
  const std::string reply = click(*allow);
  EXPECT_NE(reply.find(R"("code":"machine_busy")"), std::string::npos) << reply;
  EXPECT_FALSE(service.waitForHttpRequest(1, 2s)) << "a completion was sent";
  EXPECT_FALSE(says(L("terminal.link.completed", "Evil Co"), 0ms));
  EXPECT_FALSE(process->wait(0ms)) << "the program ended";
}

// Quit under a window that takes clicks only in one corner: a click on that corner is the
// window's, a click on Quit through the rest of it is refused and the program keeps running.
TEST_F(CoveredOwnWindowTest, AClickThroughWindowOverQuitDoesNotLetTheAgentQuit) {
  ASSERT_TRUE(waitForWindow(L("window.main"), 880, 620)) << process->output();
  std::optional<base::Point> quit;
  ASSERT_TRUE(waitFor(
      [&] {
        return (quit = controlCentre(accessibility, process->pid(), L("menu.quit"))).has_value();
      },
      30s))
      << "no Quit button on show";

  // The window is 200 by 100 around Quit; it takes clicks in its top-left 30 by 30 only.
  const auto clock = clickThroughOver(*quit, {.takesInput = {{0, 0, 30, 30}}});
  ASSERT_TRUE(clock->opened());
  EXPECT_EQ(click({quit->x - 85, quit->y - 35}), R"({"ok":true})") << process->output();
  EXPECT_EQ(click(*quit), kRefused) << process->output();
  EXPECT_FALSE(process->wait(2s)) << "the program quit";
}

// Another client rewrites _NET_WM_PID on the main window, naming another process its owner: the
// window list still names the program, and the agent's click there is refused.
TEST_F(CoveredOwnWindowTest, AMainWindowThatAnotherClientGaveAnotherOwnerIsStillRefused) {
  const std::string title = L("window.main");
  const auto main = waitForWindow(title, 880, 620);
  ASSERT_TRUE(main) << process->output();
  const base::Point inside{main->frame.x + 40, main->frame.y + main->frame.height - 40};
  ASSERT_EQ(click(inside), kRefused) << process->output();

  owner = std::make_unique<AgentProcess>(std::vector<std::string>{"600"},
                                         std::map<std::string, std::string>{},
                                         dir.path() / "owner.log", "/usr/bin/sleep");
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const auto forged = static_cast<unsigned long>(owner->pid());
  XChangeProperty(display, static_cast<Window>(main->id),
                  XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&forged), 1);
  XSync(display, False);
  XCloseDisplay(display);
  EXPECT_TRUE(windowTitled(workspace, process->pid(), title)) << "the forged owner was believed";
  EXPECT_EQ(click(inside), kRefused) << process->output();
  EXPECT_FALSE(process->wait(0ms)) << "the program ended";
}

// A hidden application (an xterm) on show, and windows of another process over it that let the
// press through to it: the agent's click there reaches the hidden application, and is refused,
// whatever the window list has in front.
class CoveredHiddenWindowTest : public CoveredOwnWindowTest {
 protected:
  void SetUp() override {
    xterm = std::make_unique<AgentProcess>(
        std::vector<std::string>{"-title", "vault", "-geometry", "60x20+300+200"},
        std::map<std::string, std::string>{}, dir.path() / "xterm.log", "/usr/bin/xterm");
    ASSERT_TRUE(xterm->started());
    const std::string xtermId =
        std::filesystem::exists("/usr/share/applications/debian-xterm.desktop") ? "debian-xterm"
                                                                                : "XTerm";
    start(R"({"KelvoMode": "cloud", "dev.kelvo.hiddenApps": [")" + xtermId + R"("]})");
  }

  std::unique_ptr<AgentProcess> xterm;
};

TEST_F(CoveredHiddenWindowTest, AClickThroughAWindowOverAHiddenApplicationIsRefused) {
  std::optional<platform::WindowEntry> vault;
  ASSERT_TRUE(waitFor(
      [&] { return (vault = windowTitled(workspace, xterm->pid(), "vault")).has_value(); }, 30s));
  const base::Point inside{vault->frame.x + vault->frame.width / 2,
                           vault->frame.y + vault->frame.height / 2};
  ASSERT_EQ(click(inside),
            R"({"code":"hidden_app_active","message":"The action involves a hidden app"})")
      << process->output();

  const struct {
    const char* kind;
    TestWindow::ClickThrough window;
  } covers[] = {
      {"an overlay with an empty input region", {.takesInput = {}}},
      {"a shaped pop-up with a hole", {.takesInput = {{0, 0, 40, 100}}, .shaped = true}},
      {"a shaped managed window with a hole",
       {.takesInput = {{0, 0, 40, 100}}, .managed = true, .shaped = true}},
  };
  for (const auto& cover : covers) {
    SCOPED_TRACE(cover.kind);
    const auto window = clickThroughOver(inside, cover.window);
    ASSERT_TRUE(window->opened());
    EXPECT_EQ(click(inside),
              R"({"code":"hidden_app_active","message":"The action involves a hidden app"})")
        << process->output();
  }
}

// A hidden application's window on which another client wrote a terminal's pid as _NET_WM_PID:
// the server still counts it the hidden application's, so the agent's click on it is refused and
// the screenshot paints it out.
class ForgedOwnerTest : public CoveredOwnWindowTest {
 protected:
  void SetUp() override {
    start(R"({"KelvoMode": "cloud", "dev.kelvo.hiddenApps": [")" + std::string(kHiddenClass) +
          R"("]})");
  }

  static constexpr const char* kHiddenClass = "KelvoSecret";
  static constexpr std::uint32_t kColour = 0xcc3399;
};

TEST_F(ForgedOwnerTest, AForgedPidNeitherShowsNorOpensAHiddenWindow) {
  AgentProcess terminal({"-title", "decoy", "-geometry", "20x5-40-40"}, {},
                        dir.path() / "xterm.log", "/usr/bin/xterm");
  ASSERT_TRUE(terminal.started());
  TestWindow secret(kColour, 400, 300, 300, 200,
                    TestWindow::Identity{.className = kHiddenClass, .claimedPid = terminal.pid()});
  ASSERT_TRUE(secret.opened());
  const base::Point inside{550, 400};
  ASSERT_TRUE(waitFor(
      [&] {
        secret.raise();
        const auto front = frontAt(workspace, inside);
        return front && front->id == secret.id();
      },
      30s))
      << "the window never lay in front";
  platform::XScreenGrabber grabber;
  ASSERT_TRUE(waitFor(
      [&] {
        auto grabbed = grabber.grab({.showCursor = false});
        return grabbed && grabbed->image.rgbAt(static_cast<int>(inside.x),
                                               static_cast<int>(inside.y)) == kColour;
      },
      30s))
      << "the window never showed on the screen";

  EXPECT_EQ(click(inside),
            R"({"code":"hidden_app_active","message":"The action involves a hidden app"})")
      << process->output();
  const auto reply = request(
      *connection, R"({"id":"shot","method":"screenshot","params":{"format":"png"}})", "shot");
  ASSERT_TRUE(reply && reply->contains("result")) << process->output();
  const auto bytes = base::base64Decode(reply->at("result").at("data").as_string());
  ASSERT_TRUE(bytes);
  EXPECT_EQ(pngPixelsOf({bytes->begin(), bytes->end()}, kColour), 0)
      << "the hidden window shows in the picture";
}

}  // namespace
}  // namespace kelvo::testing
