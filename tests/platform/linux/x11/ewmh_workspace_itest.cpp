#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/linux/x11/ewmh_workspace.hpp"
#include "support/child_process.hpp"
#include "support/foreign_window.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace kelvo::platform {
namespace {

// An xterm with a title of its own, ended when the object goes.
class XtermProcess {
 public:
  explicit XtermProcess(const std::string& title, const std::string& geometry) : title_(title) {
    std::vector<std::string> args = {"xterm", "-T", title, "-geometry", geometry};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid_, "xterm", nullptr, nullptr, argv.data(), environ) != 0) pid_ = 0;
  }
  ~XtermProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  XtermProcess(const XtermProcess&) = delete;
  XtermProcess& operator=(const XtermProcess&) = delete;

  pid_t pid() const { return pid_; }
  const std::string& title() const { return title_; }

 private:
  std::string title_;
  pid_t pid_ = 0;
};

// Polls `done` until it holds or 15 s passed: waits on another process, not on a clock.
bool waitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

std::optional<WindowEntry> findWindow(Workspace& workspace, const std::string& title,
                                      bool onScreenOnly = false) {
  const auto windows = workspace.windows(onScreenOnly);
  if (!windows) return std::nullopt;
  for (const auto& window : *windows) {
    if (window.title == title) return window;
  }
  return std::nullopt;
}

std::ptrdiff_t positionOf(const std::vector<WindowEntry>& windows, std::uint64_t id) {
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (windows[i].id == id) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

// Asks the window manager to activate a window, as a pager would.
void requestActivation(Display* display, std::uint64_t window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = static_cast<Window>(window);
  event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;  // from a pager: honoured at once
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
}

// An override-redirect window (as menus and tooltips are) that claims `pid` through
// _NET_WM_PID when it is not 0; mapped on creation, destroyed with the object.
class PopupWindow {
 public:
  PopupWindow(Display* display, std::int32_t pid, int x, int y, int width, int height)
      : display_(display) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = WhitePixel(display, DefaultScreen(display));
    window_ = XCreateWindow(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    if (pid != 0) {
      const unsigned long value = static_cast<unsigned long>(pid);
      XChangeProperty(display, window_, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
    }
    XMapRaised(display, window_);
    XSync(display, False);
  }
  ~PopupWindow() {
    XDestroyWindow(display_, window_);
    XSync(display_, False);
  }
  PopupWindow(const PopupWindow&) = delete;
  PopupWindow& operator=(const PopupWindow&) = delete;

  Window id() const { return window_; }

 private:
  Display* display_;
  Window window_ = None;
};

class EwmhWorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    if (display_ != nullptr) XCloseDisplay(display_);
  }

  Display* display_ = nullptr;
  EwmhWorkspace workspace_;
};

TEST_F(EwmhWorkspaceTest, ListsARealXtermWithItsPidFrameAndApplication) {
  XtermProcess xterm("kelvo-workspace-list-" + std::to_string(::getpid()), "80x24+120+140");
  ASSERT_GT(xterm.pid(), 0);
  // Listed by the window manager a moment before it is mapped: wait until it is on screen.
  ASSERT_TRUE(waitFor([&] { return findWindow(workspace_, xterm.title(), true).has_value(); }));

  const auto window = findWindow(workspace_, xterm.title()).value();
  EXPECT_EQ(window.pid, xterm.pid());
  EXPECT_EQ(window.layer, 0);
  EXPECT_TRUE(window.onScreen);
  // The frame includes the decorations and lies on the screen.
  const double screenWidth = DisplayWidth(display_, DefaultScreen(display_));
  const double screenHeight = DisplayHeight(display_, DefaultScreen(display_));
  EXPECT_GT(window.frame.width, 200);
  EXPECT_GT(window.frame.height, 100);
  EXPECT_GE(window.frame.x, 0);
  EXPECT_GE(window.frame.y, 0);
  EXPECT_LE(window.frame.x + window.frame.width, screenWidth);
  EXPECT_LE(window.frame.y + window.frame.height, screenHeight);
  EXPECT_NEAR(window.frame.x, 120, 20);
  EXPECT_NEAR(window.frame.y, 140, 40);

  const auto app = workspace_.application(xterm.pid());
  ASSERT_TRUE(app);
  const bool hasEntry = std::filesystem::exists("/usr/share/applications/debian-xterm.desktop");
  EXPECT_EQ(app->bundleId, hasEntry ? "debian-xterm" : "XTerm");
  // The program's folder and a start time of this test's run, for engine and launch checks.
  EXPECT_EQ(app->bundlePath, "/usr/bin");
  ASSERT_TRUE(app->launchDate);
  const auto age = std::chrono::system_clock::now() - *app->launchDate;
  EXPECT_GT(age, -std::chrono::seconds(2));
  EXPECT_LT(age, std::chrono::minutes(2));
  bool listed = false;
  for (const auto& running : workspace_.runningApplications()) {
    listed = listed || running.pid == xterm.pid();
  }
  EXPECT_TRUE(listed);
}

TEST_F(EwmhWorkspaceTest, TheActivatedXtermIsFrontmostAndFirstInTheList) {
  XtermProcess first("kelvo-workspace-a-" + std::to_string(::getpid()), "60x10+100+100");
  XtermProcess second("kelvo-workspace-b-" + std::to_string(::getpid()), "60x10+300+300");
  ASSERT_TRUE(waitFor([&] {
    return findWindow(workspace_, first.title(), true) &&
           findWindow(workspace_, second.title(), true);
  }));
  const auto a = findWindow(workspace_, first.title()).value();
  const auto b = findWindow(workspace_, second.title()).value();

  for (const auto& [target, other] : {std::pair{a, b}, std::pair{b, a}}) {
    requestActivation(display_, target.id);
    ASSERT_TRUE(waitFor([&] {
      const auto front = workspace_.frontmostApplication();
      return front && front->pid == target.pid;
    }));
    EXPECT_TRUE(workspace_.frontmostApplication()->active);
    const auto windows = workspace_.windows(true).value();
    EXPECT_LT(positionOf(windows, target.id), positionOf(windows, other.id));
  }
}

TEST_F(EwmhWorkspaceTest, AMinimisedXtermIsListedButNotOnScreen) {
  XtermProcess xterm("kelvo-workspace-min-" + std::to_string(::getpid()), "40x10+200+200");
  ASSERT_TRUE(waitFor([&] { return findWindow(workspace_, xterm.title(), true).has_value(); }));
  const auto window = findWindow(workspace_, xterm.title()).value();

  XIconifyWindow(display_, static_cast<Window>(window.id), DefaultScreen(display_));
  XFlush(display_);
  ASSERT_TRUE(waitFor([&] { return !findWindow(workspace_, xterm.title(), true).has_value(); }));
  const auto listed = findWindow(workspace_, xterm.title(), false);
  ASSERT_TRUE(listed);
  EXPECT_FALSE(listed->onScreen);

  // A registered window is listed as this process's, with its layer, whatever _NET_WM_PID says;
  // forgotten, it is its owner's again.
  workspace_.setOwnWindowLayer(window.id, 8);
  EXPECT_TRUE(workspace_.isOwnWindow(window.id));
  EXPECT_EQ(findWindow(workspace_, xterm.title())->layer, 8);
  EXPECT_EQ(findWindow(workspace_, xterm.title())->pid, workspace_.ownPid());
  workspace_.setOwnWindow(window.id, false);
  EXPECT_FALSE(workspace_.isOwnWindow(window.id));
  EXPECT_EQ(findWindow(workspace_, xterm.title())->layer, 0);
  EXPECT_EQ(findWindow(workspace_, xterm.title())->pid, xterm.pid());
}

TEST_F(EwmhWorkspaceTest, PopUpsAreListedInFrontWithTheirOwners) {
  XtermProcess xterm("kelvo-workspace-popup-" + std::to_string(::getpid()), "60x20+100+100");
  ASSERT_TRUE(waitFor([&] { return findWindow(workspace_, xterm.title(), true).has_value(); }));
  const auto terminal = findWindow(workspace_, xterm.title()).value();
  const auto app = workspace_.application(xterm.pid()).value();

  // A menu over the terminal's window that names the terminal its owner: the server counts it
  // this process's all the same.
  PopupWindow menu(display_, xterm.pid(), static_cast<int>(terminal.frame.x) + 20,
                   static_cast<int>(terminal.frame.y) + 30, 120, 90);
  // A menu of a process that shows nothing else (an application kept in the tray), and one
  // that names no owner.
  testing::ForeignWindow tray(
      {.x = 700, .y = 500, .width = 80, .height = 60, .overrideRedirect = true});
  ASSERT_NE(tray.window(), 0U);
  char trayClass[] = "KelvoTray";
  XClassHint trayHint{trayClass, trayClass};
  XSetClassHint(display_, tray.window(), &trayHint);
  XMapRaised(display_, tray.window());
  XSync(display_, False);
  const Window trayMenu = tray.window();
  PopupWindow tooltip(display_, 0, 700, 100, 40, 20);
  ASSERT_TRUE(waitFor([&] {
    const auto windows = workspace_.windows(true);
    return windows && positionOf(*windows, menu.id()) >= 0 && positionOf(*windows, trayMenu) >= 0 &&
           positionOf(*windows, tooltip.id()) >= 0;
  }));
  const auto windows = workspace_.windows(true).value();
  const auto& listed = windows[static_cast<std::size_t>(positionOf(windows, menu.id()))];
  EXPECT_EQ(listed.pid, ::getpid());
  EXPECT_EQ(listed.frame, (base::Rect{terminal.frame.x + 20, terminal.frame.y + 30, 120, 90}));
  EXPECT_LT(positionOf(windows, menu.id()), positionOf(windows, terminal.id));
  EXPECT_EQ(windows[static_cast<std::size_t>(positionOf(windows, tooltip.id()))].pid, ::getpid());

  // The terminal is still described by its own window, not by its menu. Whether it is active
  // is the window manager's to change meanwhile (it may focus the terminal once mapped).
  auto described = workspace_.application(xterm.pid());
  ASSERT_TRUE(described);
  described->active = app.active;
  EXPECT_EQ(described, app);
  // The process with only a pop-up on screen is a running application.
  const auto trayApp = workspace_.application(tray.pid());
  ASSERT_TRUE(trayApp);
  EXPECT_EQ(trayApp->bundleId, "KelvoTray");
  bool listedTray = false;
  for (const auto& running : workspace_.runningApplications()) {
    listedTray = listedTray || running.pid == tray.pid();
  }
  EXPECT_TRUE(listedTray);

  // Unmapped, a pop-up is no longer there.
  XUnmapWindow(display_, menu.id());
  XSync(display_, False);
  ASSERT_TRUE(waitFor([&] {
    const auto now = workspace_.windows(true);
    return now && positionOf(*now, menu.id()) < 0;
  }));
}

TEST_F(EwmhWorkspaceTest, TextsOfAnyEncodingArriveAsUtf8) {
  // Latin-1 in WM_NAME and WM_CLASS (STRING properties), ill-formed bytes in _NET_WM_NAME.
  const Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 50, 50, 200, 100,
                                            0, 0, WhitePixel(display_, DefaultScreen(display_)));
  const unsigned long pid = static_cast<unsigned long>(::getpid());
  XChangeProperty(display_, window, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
  XStoreName(display_, window, "caf\xE9-kelvo");
  char name[] = "k\xE9lvo";
  char className[] = "K\xE9lvo";
  XClassHint hint{name, className};
  XSetClassHint(display_, window, &hint);
  XMapWindow(display_, window);
  XSync(display_, False);
  ASSERT_TRUE(waitFor([&] { return findWindow(workspace_, "caf\xC3\xA9-kelvo").has_value(); }));

  const std::string broken = "bad\xFF\xC0-kelvo";
  XChangeProperty(display_, window, XInternAtom(display_, "_NET_WM_NAME", False),
                  XInternAtom(display_, "UTF8_STRING", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(broken.data()),
                  static_cast<int>(broken.size()));
  XSync(display_, False);
  EXPECT_TRUE(findWindow(workspace_, "bad\xEF\xBF\xBD\xEF\xBF\xBD-kelvo"));
  // This process's own window is named by its class.
  EXPECT_EQ(workspace_.application(::getpid())->name, "K\xC3\xA9lvo");
  XDestroyWindow(display_, window);
  XSync(display_, False);
}

// The list kept by `kept` against a workspace that reads everything for the first time, read
// just before and just after it. Waits (bounded) until those two agree, so the desktop stood
// still meanwhile; then the kept list must be the same.
::testing::AssertionResult keptMatchesFresh(EwmhWorkspace& kept) {
  std::optional<std::vector<WindowEntry>> before, now, after;
  const bool still = waitFor([&] {
    before = EwmhWorkspace().windows(false);
    now = kept.windows(false);
    after = EwmhWorkspace().windows(false);
    return before == after;
  });
  if (!still) return ::testing::AssertionFailure() << "the desktop never stood still";
  if (now != before) return ::testing::AssertionFailure() << "the kept list differs";
  return ::testing::AssertionSuccess();
}

void setPid(Display* display, Window window, pid_t pid) {
  const unsigned long value = static_cast<unsigned long>(pid);
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
}

// A change the server already holds shows in the very next call, without waiting: a window a
// hidden application just opened or claimed must never be missing from a screenshot's list.
TEST_F(EwmhWorkspaceTest, TheKeptListFollowsEveryChangeAsAFreshReadWould) {
  ASSERT_TRUE(workspace_.windows(false));  // kept from here on
  const std::string first = "kelvo-kept-" + std::to_string(::getpid());
  const Window window =
      XCreateSimpleWindow(display_, DefaultRootWindow(display_), 100, 100, 300, 200, 0, 0,
                          WhitePixel(display_, DefaultScreen(display_)));
  setPid(display_, window, ::getpid());
  XStoreName(display_, window, first.c_str());
  XMapWindow(display_, window);
  XSync(display_, False);

  // Opened: once the window manager lists it, so does the kept list.
  ASSERT_TRUE(waitFor([&] {
    EwmhWorkspace fresh;
    return findWindow(fresh, first, true).has_value();
  }));
  EXPECT_TRUE(findWindow(workspace_, first, true));
  EXPECT_TRUE(keptMatchesFresh(workspace_));

  // Renamed, and claimed by another process, which changes nothing of its owner.
  testing::ChildProcess other({"sleep", "120"});
  ASSERT_GT(other.pid(), 0);
  const std::string second = first + "-renamed";
  XStoreName(display_, window, second.c_str());
  setPid(display_, window, other.pid());
  XSync(display_, False);
  const auto renamed = findWindow(workspace_, second, true);
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->pid, ::getpid());
  EXPECT_FALSE(findWindow(workspace_, first));

  // Moved: once the window manager moved its frame.
  const base::Rect before = renamed->frame;
  XMoveWindow(display_, window, 500, 400);
  XSync(display_, False);
  std::optional<WindowEntry> moved;
  ASSERT_TRUE(waitFor([&] {
    EwmhWorkspace fresh;
    moved = findWindow(fresh, second, true);
    return moved && moved->frame != before;
  }));
  EXPECT_EQ(findWindow(workspace_, second, true)->frame, moved->frame);
  EXPECT_TRUE(keptMatchesFresh(workspace_));

  // A pop-up is on screen as soon as it is mapped; gone as soon as it is unmapped.
  Window menuId = None;
  {
    testing::ForeignWindow menu(
        {.x = 700, .y = 500, .width = 80, .height = 60, .overrideRedirect = true});
    ASSERT_NE(menu.window(), 0U);
    menuId = menu.window();
    XMapRaised(display_, menuId);
    XSync(display_, False);
    const auto windows = workspace_.windows(true).value();
    ASSERT_GE(positionOf(windows, menuId), 0);
    EXPECT_EQ(windows[static_cast<std::size_t>(positionOf(windows, menuId))].pid, menu.pid());
    bool listed = false;
    for (const auto& app : workspace_.runningApplications())
      listed = listed || app.pid == menu.pid();
    EXPECT_TRUE(listed);
  }
  EXPECT_LT(positionOf(workspace_.windows(false).value(), menuId), 0);

  // Closed.
  XDestroyWindow(display_, window);
  XSync(display_, False);
  EXPECT_FALSE(findWindow(workspace_, second));
  EXPECT_TRUE(keptMatchesFresh(workspace_));
}

}  // namespace
}  // namespace kelvo::platform
