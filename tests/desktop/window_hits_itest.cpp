// What lies at a point of the real desktop: pop-ups of hidden applications, and elements of
// windows other windows cover.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <unistd.h>

#include "desktop/await_task.hpp"
#include "desktop/element_probe.hpp"
#include "desktop/hidden_app_guard.hpp"
#include "desktop/own_ui_guard.hpp"
#include "desktop/screen_capture.hpp"
#include "platform/settings_store.hpp"
#include "platform/sim/sim_desktop_permissions.hpp"
#include "protocol/agent_error.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

// Last: Xlib's macros (Bool, None) clash with the headers above.
#include "platform/linux/atspi/atspi_accessibility.hpp"
#include "platform/linux/x11/ewmh_workspace.hpp"
#include "platform/linux/x11/x_screen_grabber.hpp"
#include "platform/linux/x11/xtest_input_events.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kelvo {
namespace {

using namespace std::chrono_literals;

using testing::ChildProcess;

// Polls `done` until it holds or 20 s passed: waits on other processes, not on a clock.
bool waitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

std::optional<platform::WindowEntry> windowOf(platform::Workspace& workspace, std::int32_t pid) {
  const auto windows = workspace.windows(true);
  if (!windows) return std::nullopt;
  for (const auto& window : *windows) {
    if (window.pid == pid) return window;
  }
  return std::nullopt;
}

struct DisplayConnection {
  Display* display = XOpenDisplay(nullptr);
  ~DisplayConnection() {
    if (display != nullptr) XCloseDisplay(display);
  }
};

TEST(WindowHitsTest, AHiddenApplicationsPopUpIsPaintedOutAndRefusesClicks) {
  DisplayConnection x;
  ASSERT_NE(x.display, nullptr);
  platform::EwmhWorkspace workspace;
  ChildProcess xterm({"xterm", "-geometry", "40x10+60+60"});
  ASSERT_GT(xterm.pid(), 0);
  ASSERT_TRUE(waitFor([&] { return windowOf(workspace, xterm.pid()).has_value(); }));
  const auto app = workspace.application(xterm.pid()).value();
  ASSERT_TRUE(app.bundleId);

  testing::TempDir temp("kelvo-hits");
  platform::SettingsStore defaults(temp.path() / "defaults.json");
  boost::asio::io_context io;
  HiddenAppsStore store(defaults, io.get_executor());
  testing::awaitTask(io, store.add(*app.bundleId));
  platform::XTestInputEvents presses;
  KelvoWindows ownWindows(presses, workspace);
  HiddenAppGuard guard(store, workspace, ownWindows);

  // The terminal's menu, away from its window; white until painted out.
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = WhitePixel(x.display, DefaultScreen(x.display));
  const Window menu =
      XCreateWindow(x.display, DefaultRootWindow(x.display), 600, 400, 150, 120, 0, CopyFromParent,
                    InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
  const unsigned long owner = static_cast<unsigned long>(xterm.pid());
  XChangeProperty(x.display, menu, XInternAtom(x.display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&owner), 1);
  XMapRaised(x.display, menu);
  XSync(x.display, False);
  const base::Point inMenu{675, 460};
  ASSERT_TRUE(waitFor([&] {
    const auto windows = workspace.windows(true);
    return windows && !windows->empty() && windows->front().id == menu;
  }));

  try {
    testing::awaitTask(io, guard.assertPointAllowed(inMenu));
    ADD_FAILURE() << "a click on the hidden application's menu was let through";
  } catch (const AgentErrorException& e) {
    EXPECT_EQ(e.error(), AgentError::hiddenAppActive);
  }
  // A point beside the menu and the terminal reaches no application.
  testing::awaitTask(io, guard.assertPointAllowed({1000, 700}));

  platform::XScreenGrabber grabber;
  const auto areas = ScreenCapture::paintedOutAreas(workspace.windows(true).value(), {xterm.pid()});
  auto whiteAt = [&](const std::vector<base::Rect>& blanked) {
    auto grabbed = grabber.grab({.displayId = 0, .blanked = blanked, .showCursor = false});
    EXPECT_TRUE(grabbed);
    if (!grabbed) return false;
    const auto* pixel =
        grabbed->image.row(static_cast<int>(inMenu.y)) + static_cast<std::size_t>(inMenu.x) * 4;
    return pixel[0] == 0xFF && pixel[1] == 0xFF && pixel[2] == 0xFF;
  };
  EXPECT_TRUE(whiteAt({}));
  EXPECT_FALSE(whiteAt(areas));
  XDestroyWindow(x.display, menu);
  XSync(x.display, False);
}

void claim(Display* display, Window window, std::int32_t pid) {
  const unsigned long owner = static_cast<unsigned long>(pid);
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&owner), 1);
  XSync(display, False);
}

// The error a check refused with; none when it let the click through.
std::optional<AgentError> refusal(const std::function<void()>& check) {
  try {
    check();
  } catch (const AgentErrorException& e) {
    return e.error();
  }
  return std::nullopt;
}

// The window list and its owners' identities are kept between clicks: a window that came, or
// changed hands, just before a click is checked by that click all the same, with no wait.
TEST(WindowHitsTest, AWindowThatComesOrChangesHandsJustBeforeAClickIsChecked) {
  DisplayConnection x;
  ASSERT_NE(x.display, nullptr);
  platform::EwmhWorkspace workspace;
  ChildProcess hidden({"sleep", "120"});
  ChildProcess shown({"tail", "-f", "/dev/null"});
  ASSERT_GT(hidden.pid(), 0);
  ASSERT_GT(shown.pid(), 0);
  testing::TempDir temp("kelvo-hits");
  platform::SettingsStore defaults(temp.path() / "defaults.json");
  boost::asio::io_context io;
  HiddenAppsStore store(defaults, io.get_executor());
  testing::awaitTask(io, store.add("sleep"));
  platform::XTestInputEvents presses;
  KelvoWindows ownWindows(presses, workspace);
  HiddenAppGuard guard(store, workspace, ownWindows);
  OwnUiGuard ownUi(ownWindows);
  const base::Point at{1500, 900};
  const auto hiddenCheck = [&] { testing::awaitTask(io, guard.assertPointAllowed(at)); };
  const auto ownCheck = [&] { ownUi.assertClickAllowed(at); };
  EXPECT_EQ(refusal(hiddenCheck), std::nullopt) << "nothing there yet; the list is kept now";

  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  const Window popup =
      XCreateWindow(x.display, DefaultRootWindow(x.display), 1450, 850, 100, 100, 0, CopyFromParent,
                    InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
  claim(x.display, popup, shown.pid());
  XMapRaised(x.display, popup);
  XSync(x.display, False);
  EXPECT_EQ(refusal(hiddenCheck), std::nullopt) << "came, of a shown application";

  struct Case {
    const char* what;
    std::int32_t owner;
    std::optional<AgentError> hiddenRefusal;
    std::optional<AgentError> ownRefusal;
  };
  const Case cases[] = {
      {"handed to the hidden application", hidden.pid(), AgentError::hiddenAppActive, {}},
      {"handed back", shown.pid(), {}, {}},
      {"handed to this program",
       static_cast<std::int32_t>(::getpid()),
       {},
       AgentError::kelvoUiProtected},
      {"handed to the hidden application again", hidden.pid(), AgentError::hiddenAppActive, {}},
  };
  for (const auto& c : cases) {
    claim(x.display, popup, c.owner);
    EXPECT_EQ(refusal(hiddenCheck), c.hiddenRefusal) << c.what;
    EXPECT_EQ(refusal(ownCheck), c.ownRefusal) << c.what;
  }
  // Registered as this program's (as its interface registers every window it shows): its own
  // whatever _NET_WM_PID another client writes there, and never the hidden application's.
  workspace.setOwnWindow(popup, true);
  for (const std::int32_t forged : {hidden.pid(), shown.pid()}) {
    claim(x.display, popup, forged);
    EXPECT_EQ(refusal(hiddenCheck), std::nullopt) << "named " << forged << "'s";
    EXPECT_EQ(refusal(ownCheck), AgentError::kelvoUiProtected) << "named " << forged << "'s";
    EXPECT_EQ(windowOf(workspace, ::getpid()).value_or(platform::WindowEntry{}).id, popup)
        << "the window list names it this program's";
  }
  workspace.setOwnWindow(popup, false);
  XDestroyWindow(x.display, popup);
  XSync(x.display, False);
  EXPECT_EQ(refusal(hiddenCheck), std::nullopt) << "gone";
}

// Centres of the on-screen buttons at and below `element`.
std::vector<base::Point> buttonCentres(platform::Accessibility& api,
                                       const platform::AxElement& element, int depth) {
  std::vector<base::Point> out;
  if (depth > 30) return out;
  if (platform::readText(api, element, platform::ax::kRole) == "AXButton") {
    auto position = api.attribute(element, platform::ax::kPosition);
    auto size = api.attribute(element, platform::ax::kSize);
    if (position && size && std::holds_alternative<base::Point>(*position) &&
        std::holds_alternative<base::Size>(*size)) {
      const auto p = std::get<base::Point>(*position);
      const auto s = std::get<base::Size>(*size);
      const double cx = p.x + s.width / 2;
      const double cy = p.y + s.height / 2;
      if (s.width > 4 && s.height > 4 && cx > 0 && cy > 0 && cx < 1000 && cy < 700) {
        out.push_back({cx, cy});
      }
    }
  }
  for (const auto& child : platform::readElements(api, element, platform::ax::kChildren)
                               .value_or(std::vector<platform::AxElement>{})) {
    auto more = buttonCentres(api, child, depth + 1);
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

TEST(WindowHitsTest, AButtonUnderATerminalIsNotTheElementAtItsPoint) {
  DisplayConnection x;
  ASSERT_NE(x.display, nullptr);
  platform::AtspiAccessibility api;
  ASSERT_TRUE(api.connected());
  platform::EwmhWorkspace workspace;
  platform::SimDesktopPermissions permissions;
  AXElementProbe probe(api, permissions, workspace);

  ChildProcess factory({"gtk3-widget-factory"});
  ASSERT_GT(factory.pid(), 0);
  // A button the probe names while nothing covers it.
  std::optional<base::Point> point;
  ASSERT_TRUE(waitFor([&] {
    const auto application = api.applicationElement(factory.pid());
    if (!application || !windowOf(workspace, factory.pid())) return false;
    const auto windows = platform::readElements(api, application, platform::ax::kWindows);
    if (!windows || windows->empty()) return false;
    std::vector<base::Point> centres;
    api.runExclusive([&] { centres = buttonCentres(api, windows->front(), 0); });
    for (const auto& centre : centres) {
      const auto hit = probe.elementAt(centre.x, centre.y);
      if (hit && hit->role == "AXButton") {
        point = centre;
        return true;
      }
    }
    return false;
  })) << "no button of the widget factory was found on screen";

  // A terminal (no accessibility tree) opened over it.
  ChildProcess xterm({"xterm", "-geometry", "20x5+0+0"});
  ASSERT_GT(xterm.pid(), 0);
  ASSERT_TRUE(waitFor([&] { return windowOf(workspace, xterm.pid()).has_value(); }));
  const auto terminal = windowOf(workspace, xterm.pid()).value();
  XMoveResizeWindow(x.display, static_cast<Window>(terminal.id), static_cast<int>(point->x) - 40,
                    static_cast<int>(point->y) - 40, 120, 100);
  XRaiseWindow(x.display, static_cast<Window>(terminal.id));
  XSync(x.display, False);
  ASSERT_TRUE(waitFor([&] {
    const auto windows = workspace.windows(true);
    if (!windows) return false;
    for (const auto& window : *windows) {
      if (window.frame.contains(*point)) return window.pid == xterm.pid();
    }
    return false;
  }));
  EXPECT_FALSE(probe.elementAt(point->x, point->y));
}

}  // namespace
}  // namespace kelvo
