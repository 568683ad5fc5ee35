// What lies at a point of the real desktop: pop-ups of hidden applications, and elements of
// windows other windows cover.
#include <chrono>
#include <functional>
#include <memory>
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
#include "support/foreign_window.hpp"
#include "support/temp_dir.hpp"

// Last: Xlib's macros (Bool, None) clash with the headers above.
#include "platform/linux/atspi/atspi_accessibility.hpp"
#include "platform/linux/x11/ewmh_workspace.hpp"
#include "platform/linux/x11/x_screen_grabber.hpp"
#include "platform/linux/x11/xtest_input_events.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

// A pop-up of the application's own process, the only window it shows (a menu of an
// application kept in the tray), over nothing else; white until painted out. It is named
// `className`.
std::unique_ptr<testing::ForeignWindow> popupOfItsOwn(Display* display, int x, int y,
                                                      const std::string& className) {
  auto popup = std::make_unique<testing::ForeignWindow>(testing::ForeignWindow::Options{
      .rgb = 0xffffff, .x = x, .y = y, .width = 150, .height = 120, .overrideRedirect = true});
  if (popup->window() == 0) return popup;
  std::string name = className;
  XClassHint hint{name.data(), name.data()};
  XSetClassHint(display, popup->window(), &hint);
  XMapRaised(display, popup->window());
  XSync(display, False);
  return popup;
}

void claim(Display* display, Window window, std::int32_t pid) {
  const unsigned long owner = static_cast<unsigned long>(pid);
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&owner), 1);
  XSync(display, False);
}

TEST(WindowHitsTest, AHiddenApplicationsPopUpIsPaintedOutAndRefusesClicks) {
  DisplayConnection x;
  ASSERT_NE(x.display, nullptr);
  platform::EwmhWorkspace workspace;
  ChildProcess xterm({"xterm", "-geometry", "40x10+60+60"});
  ASSERT_GT(xterm.pid(), 0);
  ASSERT_TRUE(waitFor([&] { return windowOf(workspace, xterm.pid()).has_value(); }));

  testing::TempDir temp("kelvo-hits");
  platform::SettingsStore defaults(temp.path() / "defaults.json");
  boost::asio::io_context io;
  HiddenAppsStore store(defaults, io.get_executor());
  testing::awaitTask(io, store.add("KelvoVault"));
  platform::XTestInputEvents presses;
  KelvoWindows ownWindows(presses, workspace);
  HiddenAppGuard guard(store, workspace, ownWindows);

  // The hidden application's menu, naming the (shown) terminal its owner.
  const auto menu = popupOfItsOwn(x.display, 600, 400, "KelvoVault");
  ASSERT_NE(menu->window(), 0U);
  claim(x.display, menu->window(), xterm.pid());
  const base::Point inMenu{675, 460};
  ASSERT_TRUE(waitFor([&] {
    const auto windows = workspace.windows(true);
    return windows && !windows->empty() && windows->front().id == menu->window();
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
  const auto areas = ScreenCapture::paintedOutAreas(
      workspace.windows(true).value(),
      processesOf(workspace.runningApplications(), store.bundleIdsNow()));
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
// changed its name, just before a click is checked by that click all the same, with no wait.
// What _NET_WM_PID names changes nothing.
TEST(WindowHitsTest, AWindowThatComesOrChangesHandsJustBeforeAClickIsChecked) {
  DisplayConnection x;
  ASSERT_NE(x.display, nullptr);
  platform::EwmhWorkspace workspace;
  ChildProcess shown({"tail", "-f", "/dev/null"});
  ASSERT_GT(shown.pid(), 0);
  testing::TempDir temp("kelvo-hits");
  platform::SettingsStore defaults(temp.path() / "defaults.json");
  boost::asio::io_context io;
  HiddenAppsStore store(defaults, io.get_executor());
  testing::awaitTask(io, store.add("KelvoVault"));
  platform::XTestInputEvents presses;
  KelvoWindows ownWindows(presses, workspace);
  HiddenAppGuard guard(store, workspace, ownWindows);
  OwnUiGuard ownUi(ownWindows);
  const base::Point at{1500, 900};
  const auto hiddenCheck = [&] { testing::awaitTask(io, guard.assertPointAllowed(at)); };
  const auto ownCheck = [&] { ownUi.assertClickAllowed(at); };
  EXPECT_EQ(refusal(hiddenCheck), std::nullopt) << "nothing there yet; the list is kept now";

  const auto popup = popupOfItsOwn(x.display, 1450, 850, "Shown");
  ASSERT_NE(popup->window(), 0U);
  const Window window = popup->window();
  EXPECT_EQ(refusal(hiddenCheck), std::nullopt) << "came, of a shown application";

  struct Case {
    const char* what;
    const char* className;
    std::int32_t claimed;
    std::optional<AgentError> hiddenRefusal;
  };
  const Case cases[] = {
      {"named the hidden application", "KelvoVault", 0, AgentError::hiddenAppActive},
      {"named back", "Shown", 0, {}},
      {"claimed by this program", "Shown", static_cast<std::int32_t>(::getpid()), {}},
      {"named hidden again, claimed by a shown process", "KelvoVault", shown.pid(),
       AgentError::hiddenAppActive},
  };
  for (const auto& c : cases) {
    std::string name = c.className;
    XClassHint hint{name.data(), name.data()};
    XSetClassHint(x.display, window, &hint);
    if (c.claimed != 0) claim(x.display, window, c.claimed);
    XSync(x.display, False);
    EXPECT_EQ(refusal(hiddenCheck), c.hiddenRefusal) << c.what;
    EXPECT_EQ(refusal(ownCheck), std::nullopt) << c.what;
  }
  // Registered as this program's (as its interface registers every window it shows): its own,
  // and never the hidden application's.
  workspace.setOwnWindow(window, true);
  EXPECT_EQ(refusal(hiddenCheck), std::nullopt);
  EXPECT_EQ(refusal(ownCheck), AgentError::kelvoUiProtected);
  EXPECT_EQ(windowOf(workspace, ::getpid()).value_or(platform::WindowEntry{}).id, window)
      << "the window list names it this program's";
  workspace.setOwnWindow(window, false);
  XDestroyWindow(x.display, window);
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

// Keys go where the server sends them, not to the active application: this program's window
// with the input focus takes them, and so does a pop-up of its own while the server maps it, even
// one the program has already hidden (the server unmaps it a moment later). The pop-up holds the
// pointer too: a press anywhere goes to it.
TEST(WindowHitsTest, KeysGoToTheFocusWindowOrAPopUpTheServerStillShows) {
  DisplayConnection x;
  ASSERT_NE(x.display, nullptr);
  platform::EwmhWorkspace workspace;
  platform::XTestInputEvents events;
  KelvoWindows ownWindows(events, workspace);
  ChildProcess xterm({"xterm", "-geometry", "40x10+60+60"});
  ASSERT_GT(xterm.pid(), 0);
  ASSERT_TRUE(waitFor([&] { return windowOf(workspace, xterm.pid()).has_value(); }));
  const auto focusOn = [&](unsigned long window) {
    XSetInputFocus(x.display, window, RevertToParent, CurrentTime);
    XSync(x.display, False);
  };
  focusOn(windowOf(workspace, xterm.pid())->id);
  XWarpPointer(x.display, None, DefaultRootWindow(x.display), 0, 0, 0, 0, 900, 700);
  XSync(x.display, False);
  EXPECT_FALSE(ownWindows.keysReachOwn()) << "keys for the terminal";

  {
    testing::ForeignWindow ours({.x = 500, .y = 300, .width = 120, .height = 80});
    ASSERT_NE(ours.window(), 0U);
    workspace.setOwnWindow(ours.window(), true);
    XMapRaised(x.display, ours.window());
    XSync(x.display, False);
    ASSERT_TRUE(waitFor([&] {
      XWindowAttributes attributes{};
      return XGetWindowAttributes(x.display, ours.window(), &attributes) != 0 &&
             attributes.map_state == IsViewable;
    }));
    focusOn(ours.window());
    EXPECT_TRUE(ownWindows.keysReachOwn()) << "keys for this program's focused window";
    workspace.setOwnWindow(ours.window(), false);
  }

  // The window manager may hand the focus on as that window goes: the terminal takes it back.
  ASSERT_TRUE(waitFor([&] {
    focusOn(windowOf(workspace, xterm.pid())->id);
    std::this_thread::sleep_for(100ms);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(x.display, &focus, &revert);
    return focus == windowOf(workspace, xterm.pid())->id;
  }));
  testing::ForeignWindow popup(
      {.x = 200, .y = 200, .width = 150, .height = 120, .overrideRedirect = true});
  ASSERT_NE(popup.window(), 0U);
  workspace.setOwnWindow(popup.window(), true);
  workspace.setOwnPopupShown(popup.window(), false);
  EXPECT_FALSE(ownWindows.keysReachOwn()) << "an unmapped pop-up holds nothing";
  XMapRaised(x.display, popup.window());
  XSync(x.display, False);
  EXPECT_TRUE(ownWindows.keysReachOwn()) << "a pop-up the server shows holds the keyboard";
  EXPECT_TRUE(ownWindows.ownWindowTakesPress({900, 700})) << "and the pointer";
  XUnmapWindow(x.display, popup.window());
  XSync(x.display, False);
  EXPECT_FALSE(ownWindows.keysReachOwn());
  EXPECT_FALSE(ownWindows.ownWindowTakesPress({900, 700}));
}

}  // namespace
}  // namespace kelvo
