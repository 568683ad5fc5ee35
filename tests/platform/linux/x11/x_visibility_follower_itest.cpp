// How this program's windows show, as the workspace follows them on the real X server under the
// session's window manager (which frames them): each look caught up with the server, on a
// virtual clock, so every answer is exact. A look that could not catch up in its bound (a busy
// machine) is asked again: the tests wait for the state they ask. The bounds of a look itself are
// checked on its own time (OwnTime): what it waited, less what a loaded machine kept it waiting
// for a processor.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/geometry.hpp"
#include "platform/linux/x11/ewmh_workspace.hpp"
#include "platform/linux/x11/x_visibility_follower.hpp"
#include "platform/virtual_clock.hpp"
#include "support/own_time.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kelvo::platform {
namespace {

using namespace std::chrono_literals;
using State = WindowVisibility::State;
using testing::OwnTime;

// A look that does not catch up answers from what the follower was told: it waits for nothing.
constexpr auto kAtOnce = 20ms;
// A caught-up look waits for the follower's thread, kCatchUpBound at most; the rest is its own
// work.
constexpr auto kCaughtUp = XVisibilityFollower::kCatchUpBound + 20ms;

std::string inMs(std::chrono::nanoseconds took) {
  return std::to_string(std::chrono::duration<double, std::milli>(took).count()) + " ms";
}

// A look's own time: the follower's thread may hold what the look reads, or be what it waits for.
OwnTime lookTime() {
  return OwnTime(testing::threadsNamed("kelvo-visible"));
}

// Polls `done` until it holds or 10 s passed: waits on the window manager, not on a clock.
bool waitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

struct Area {
  int x = 0, y = 0, width = 0, height = 0;
};

// Public: the table of changes below uses the helpers.
class VisibilityFollowerTest : public ::testing::Test {
 public:
  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    if (display_ == nullptr) return;
    for (const Window window : made_) XDestroyWindow(display_, window);
    XCloseDisplay(display_);
  }

  // A window the window manager frames, at the place asked, followed before it is mapped; returns
  // once it shows whole.
  Window followedWindow(int x = 100, int y = 100, int width = 300, int height = 200) {
    const Window window = make(x, y, width, height, false, InputOutput);
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = x;
    hints.y = y;
    hints.width = width;
    hints.height = height;
    XSetWMNormalHints(display_, window, &hints);
    XStoreName(display_, window, "followed");
    workspace_.followVisibility(window, time_.monotonic());
    EXPECT_EQ(look(window).state, State::hidden) << "shown before mapped";
    XMapWindow(display_, window);
    XSync(display_, False);
    EXPECT_TRUE(waitFor([&] { return look(window).state == State::whole; }))
        << "never whole once mapped: " << static_cast<int>(look(window).state);
    return window;
  }

  // A window the window manager leaves alone, mapped on top unless told otherwise.
  Window popUp(const Area& at, int windowClass = InputOutput, bool mapped = true) {
    const Window window = make(at.x, at.y, at.width, at.height, true, windowClass);
    if (mapped) XMapRaised(display_, window);
    XSync(display_, False);
    return window;
  }

  void destroy(Window window) {
    XDestroyWindow(display_, window);
    std::erase(made_, window);
    XSync(display_, False);
  }

  // Caught up with the server: asked again while the follower could not catch up in its bound.
  WindowVisibility look(Window window, const std::optional<base::Rect>& region = std::nullopt) {
    WindowVisibility seen;
    waitFor([&] {
      seen = workspace_.visibility(window, true, region);
      return seen.state != State::unknown;
    });
    return seen;
  }

  // The followed window's own area in root coordinates.
  Area clientArea(Window window) {
    Window child = None;
    Window root = None;
    int x = 0, y = 0, ignored = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    XGetGeometry(display_, window, &root, &ignored, &ignored, &width, &height, &border, &depth);
    XTranslateCoordinates(display_, window, root, 0, 0, &x, &y, &child);
    return {x, y, static_cast<int>(width), static_cast<int>(height)};
  }

  // The height of the title bar the window manager put over `window`; 0 without.
  int titleBar(Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    int top = 0;
    if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_FRAME_EXTENTS", False), 0,
                           4, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr && count == 4) {
      top = static_cast<int>(reinterpret_cast<unsigned long*>(data)[2]);
    }
    if (data != nullptr) XFree(data);
    return top;
  }

  Display* display_ = nullptr;
  VirtualTime time_;
  EwmhWorkspace workspace_;

 private:
  Window make(int x, int y, int width, int height, bool overrideRedirect, int windowClass) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = overrideRedirect ? True : False;
    attributes.background_pixel = WhitePixel(display_, DefaultScreen(display_));
    const unsigned long mask =
        CWOverrideRedirect | (windowClass == InputOutput ? CWBackPixel : 0UL);
    const Window window = XCreateWindow(
        display_, DefaultRootWindow(display_), x, y, static_cast<unsigned>(width),
        static_cast<unsigned>(height), 0, windowClass == InputOutput ? CopyFromParent : 0,
        static_cast<unsigned>(windowClass), CopyFromParent, mask, &attributes);
    made_.push_back(window);
    return window;
  }

  std::vector<Window> made_;
};

// What a change does to a followed window's time: it starts again (at the change), it is kept,
// or there is none (not whole).
enum class Since { restarts, kept, none };

struct Change {
  const char* name;
  std::function<void(VisibilityFollowerTest&, Window, const Area&)> make;
  State state;
  Since since;
  // Made through the window manager, which acts in its own time: looked at until it holds.
  bool byWindowManager = false;
};

// Somewhere no followed window reaches.
constexpr Area kAway{900, 700, 60, 60};

// Each change starts with the window whole for a while (2 s on the followed clock).
class VisibilityChangeTest : public VisibilityFollowerTest,
                             public ::testing::WithParamInterface<Change> {};

TEST_P(VisibilityChangeTest, IsToldAsItHappened) {
  const Change& change = GetParam();
  const Window window = followedWindow();
  const Area area = clientArea(window);
  time_.advance(2s);
  const auto kept = look(window).since;
  ASSERT_TRUE(kept);
  time_.advance(2s);
  const Duration before = time_.monotonic().now();

  change.make(*this, window, area);
  XSync(display_, False);
  const auto holds = [&](const WindowVisibility& seen) {
    if (seen.state != change.state) return false;
    switch (change.since) {
      case Since::restarts:
        return seen.since && *seen.since >= before;
      case Since::kept:
        return seen.since == kept;
      case Since::none:
        return !seen.since;
    }
    return false;
  };
  WindowVisibility seen = look(window);
  if (change.byWindowManager) {
    waitFor([&] { return holds(seen = look(window)); });
  }
  EXPECT_TRUE(holds(seen)) << "state " << static_cast<int>(seen.state) << ", since "
                           << (seen.since ? std::to_string(seen.since->count()) : "none");
}

const Change kChanges[] = {
    {"LeftAlone", [](auto&, Window, const Area&) {}, State::whole, Since::kept},
    {"APopUpOverItsContent",
     [](auto& t, Window, const Area& a) {
       t.popUp({a.x + 20, a.y + 20, 50, 50});
     },
     State::covered, Since::none},
    {"AOnePixelWindowOverItsContent",
     [](auto& t, Window, const Area& a) {
       t.popUp({a.x + a.width - 1, a.y + a.height - 1, 1, 1});
     },
     State::covered, Since::none},
    {"APopUpOverItsTitleBarOnly",
     [](auto& t, Window w, const Area& a) {
       const int bar = t.titleBar(w);
       ASSERT_GT(bar, 2) << "the window manager framed it with no title bar";
       t.popUp({a.x + 10, a.y - bar + 1, 80, bar - 1});
     },
     State::whole, Since::kept},
    {"AnInputOnlyWindowOverIt",
     [](auto& t, Window, const Area& a) {
       t.popUp({a.x, a.y, a.width, a.height}, InputOnly);
     },
     State::whole, Since::kept},
    {"MappedOverAndUnmapped",
     [](auto& t, Window, const Area& a) {
       const Window passer = t.popUp({a.x + 20, a.y + 20, 50, 50});
       XUnmapWindow(t.display_, passer);
     },
     State::whole, Since::restarts},
    {"MovedOverAndBack",
     [](auto& t, Window, const Area& a) {
       const Window passer = t.popUp(kAway);
       XMoveWindow(t.display_, passer, a.x + 20, a.y + 20);
       XMoveWindow(t.display_, passer, kAway.x, kAway.y);
     },
     State::whole, Since::restarts},
    {"RaisedOverWhereItLayBeneathAndLowered",
     [](auto& t, Window, const Area& a) {
       const Window passer = t.popUp({a.x + 20, a.y + 20, 50, 50}, InputOutput, false);
       XLowerWindow(t.display_, passer);
       XMapWindow(t.display_, passer);
       XRaiseWindow(t.display_, passer);
       XLowerWindow(t.display_, passer);
     },
     State::whole, Since::restarts},
    {"AWindowBeneathItRestackedBeneathIt",
     [](auto& t, Window, const Area& a) {
       const Window beneath = t.popUp({a.x + 20, a.y + 20, 50, 50}, InputOutput, false);
       XLowerWindow(t.display_, beneath);
       XMapWindow(t.display_, beneath);
       XMoveWindow(t.display_, beneath, a.x + 40, a.y + 40);
       XLowerWindow(t.display_, beneath);
     },
     State::whole, Since::kept},
    {"Moved", [](auto& t, Window w, const Area&) { XMoveWindow(t.display_, w, 150, 130); },
     State::whole, Since::restarts, true},
    {"Resized", [](auto& t, Window w, const Area&) { XResizeWindow(t.display_, w, 320, 220); },
     State::whole, Since::restarts, true},
    {"Unmapped", [](auto& t, Window w, const Area&) { XUnmapWindow(t.display_, w); }, State::hidden,
     Since::none, true},
    {"Minimised",
     [](auto& t, Window w, const Area&) {
       XIconifyWindow(t.display_, w, DefaultScreen(t.display_));
     },
     State::hidden, Since::none, true},
    {"ThisProgramsOverlayOverIt",
     [](auto& t, Window, const Area& a) {
       const Window overlay = t.popUp({a.x, a.y, a.width, a.height}, InputOutput, false);
       t.workspace_.setOwnWindowLayer(overlay, 1000);
       XMapRaised(t.display_, overlay);
     },
     State::whole, Since::kept},
    {"ThisProgramsPanelOverIt",
     [](auto& t, Window, const Area& a) {
       const Window panel = t.popUp({a.x + 20, a.y + 20, 50, 50}, InputOutput, false);
       t.workspace_.setOwnWindowLayer(panel, kHighestInteractiveLayer);
       XMapRaised(t.display_, panel);
     },
     State::covered, Since::none},
};

INSTANTIATE_TEST_SUITE_P(Changes, VisibilityChangeTest, ::testing::ValuesIn(kChanges),
                         [](const auto& change) { return std::string(change.param.name); });

// An input event's stamp is placed on the followed window's clock by the server's time at the
// last catching up, without asking the server again.
TEST_F(VisibilityFollowerTest, PlacesServerStampsOnTheFollowedClock) {
  const Window window = followedWindow();
  // The server's time now, as a property change of the test's own tells it.
  XSelectInput(display_, window, PropertyChangeMask);
  XChangeProperty(display_, window, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XEvent event;
  XWindowEvent(display_, window, PropertyChangeMask, &event);
  const auto stamp = static_cast<std::uint32_t>(event.xproperty.time);

  (void)look(window);
  const auto placed = workspace_.serverStampOn(window, stamp);
  ASSERT_TRUE(placed);
  const Duration now = time_.monotonic().now();
  EXPECT_LE(*placed, now);
  EXPECT_GE(*placed, now - 2s) << "the server's clock placed far off";

  // Nothing is asked until the next catching up: the clock moved, the placing did not.
  time_.advance(10s);
  EXPECT_EQ(workspace_.serverStampOn(window, stamp), placed);
  (void)look(window);
  const auto later = workspace_.serverStampOn(window, stamp);
  ASSERT_TRUE(later);
  EXPECT_LE(*later - *placed, 10s);
  EXPECT_GE(*later - *placed, 8s);
  // A stamp after the last catching up is later, not 49 days earlier.
  EXPECT_EQ(workspace_.serverStampOn(window, stamp + 1000), *later + 1s);
  EXPECT_FALSE(workspace_.serverStampOn(window + 1, stamp)) << "a window not followed";
}

// Another client mapping and unmapping windows elsewhere as fast as it can: looks answer within
// their bounds while it goes on, and a caught-up look never says whole while a window it was told
// of covers it, nor covered once it went, however far behind the other client's changes the
// follower is.
TEST_F(VisibilityFollowerTest, LooksWaitForNoOtherClient) {
  constexpr auto kChurnEnds = 60s;
  constexpr auto kLooking = 20s;
  const Window window = followedWindow();
  const Area area = clientArea(window);
  const OwnTime own = lookTime();
  std::atomic<bool> stop{false};
  std::atomic<long> changes{0};
  std::thread churner([&] {
    Display* other = XOpenDisplay(nullptr);
    if (other == nullptr) return;
    std::vector<Window> windows;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    for (int i = 0; i < 4; ++i) {
      windows.push_back(XCreateWindow(other, DefaultRootWindow(other), kAway.x + 70 * i, kAway.y,
                                      50, 50, 0, CopyFromParent, InputOutput, CopyFromParent,
                                      CWOverrideRedirect, &attributes));
    }
    const auto ends = std::chrono::steady_clock::now() + kChurnEnds;
    while (!stop && std::chrono::steady_clock::now() < ends) {
      for (const Window w : windows) XMapWindow(other, w);
      for (const Window w : windows) XUnmapWindow(other, w);
      XSync(other, False);  // kept from running away from the server
      changes += 2 * static_cast<long>(windows.size());
    }
    XCloseDisplay(other);
  });

  // The churn under way.
  waitFor([&] { return changes > 1000; });
  const long changesBefore = changes;
  std::chrono::nanoseconds slowestAtOnce{}, slowestCaughtUp{};
  int looks = 0, caughtUp = 0;
  // Until the other client made many changes, however slowly the machine lets it.
  for (const auto start = std::chrono::steady_clock::now();
       (changes - changesBefore < 10'000 || looks < 10) &&
       std::chrono::steady_clock::now() - start < kLooking;
       ++looks) {
    for (int i = 0; i < 20; ++i) {
      slowestAtOnce =
          std::max(slowestAtOnce, own.of([&] { (void)workspace_.visibility(window, false); }));
    }
    const Window cover = popUp({area.x + 20, area.y + 20, 50, 50});
    WindowVisibility covered;
    slowestCaughtUp =
        std::max(slowestCaughtUp, own.of([&] { covered = workspace_.visibility(window, true); }));
    EXPECT_NE(covered.state, State::whole) << "whole under a window";
    destroy(cover);
    WindowVisibility uncovered;
    slowestCaughtUp =
        std::max(slowestCaughtUp, own.of([&] { uncovered = workspace_.visibility(window, true); }));
    EXPECT_NE(uncovered.state, State::covered) << "covered by a window gone";
    caughtUp += (covered.state == State::covered) + (uncovered.state == State::whole);
  }
  const long churned = changes - changesBefore;
  stop = true;
  churner.join();
  EXPECT_GE(churned, 10'000) << "the other client hardly changed anything";
  EXPECT_LE(slowestAtOnce, kAtOnce)
      << "a look that does not catch up waited " << inMs(slowestAtOnce);
  EXPECT_LE(slowestCaughtUp, kCaughtUp) << "a caught-up look waited " << inMs(slowestCaughtUp);
  RecordProperty("changes", std::to_string(churned));
  RecordProperty("looks", std::to_string(2 * looks));
  RecordProperty("caught_up", std::to_string(caughtUp));
  RecordProperty("slowest_at_once", inMs(slowestAtOnce));
  RecordProperty("slowest_caught_up", inMs(slowestCaughtUp));
}

// While another client holds the server, nothing can be caught up: a look that asks to be
// tells nothing once its bound passed, rather than what held before or waiting for the grab's
// end, and one that does not answers with what it was told at once.
TEST_F(VisibilityFollowerTest, ALookThatCannotCatchUpTellsNothing) {
  const Window window = followedWindow();
  const auto whole = look(window);
  const OwnTime own = lookTime();
  Display* grabber = XOpenDisplay(nullptr);
  ASSERT_NE(grabber, nullptr);
  XGrabServer(grabber);
  XSync(grabber, False);
  std::atomic<bool> looked{false};
  std::thread letGo([&] {
    waitFor([&] { return looked.load(); });
    if (!looked) std::this_thread::sleep_for(20s);
    XUngrabServer(grabber);
    XSync(grabber, False);
  });
  WindowVisibility told, caughtUp;
  const auto atOnce = own.of([&] { told = workspace_.visibility(window, false); });
  EXPECT_LE(atOnce, kAtOnce) << "waited " << inMs(atOnce);
  EXPECT_EQ(told, whole);
  const auto tried = own.of([&] { caughtUp = workspace_.visibility(window, true); });
  EXPECT_LE(tried, kCaughtUp) << "waited " << inMs(tried) << " for the server's grab";
  EXPECT_EQ(caughtUp.state, State::unknown);
  looked = true;
  letGo.join();
  XCloseDisplay(grabber);
  EXPECT_EQ(look(window), whole) << "not caught up once the server was let go";
}

// A window over one part of the followed window covers that part only; once it went, that part
// is kept with the time it went (so a press the owner made before it went was made under it),
// and the rest of the window keeps its time.
TEST_F(VisibilityFollowerTest, AWindowCoversOnlyThePartItIsOver) {
  const Window window = followedWindow();
  const Area area = clientArea(window);
  const base::Rect top{0, 0, static_cast<double>(area.width), 40};
  const base::Rect bottom{0, static_cast<double>(area.height - 60), static_cast<double>(area.width),
                          60};
  time_.advance(2s);
  const auto shown = look(window, top).since;
  ASSERT_TRUE(shown);
  const Window cover = popUp({area.x + 10, area.y + area.height - 50, 80, 40});
  EXPECT_EQ(look(window).state, State::covered);
  EXPECT_EQ(look(window, bottom).state, State::covered);
  EXPECT_EQ(look(window, top), (WindowVisibility{State::whole, shown, std::nullopt}));
  time_.advance(2s);
  const Duration went = time_.monotonic().now();
  destroy(cover);
  EXPECT_EQ(look(window, bottom), (WindowVisibility{State::whole, went, went}));
  EXPECT_EQ(look(window, top), (WindowVisibility{State::whole, shown, std::nullopt}));
  EXPECT_EQ(look(window), (WindowVisibility{State::whole, went, went}));
}

// This program's overlay registered only once it showed over the window covered nothing: the
// window is judged again, and keeps its time.
TEST_F(VisibilityFollowerTest, AnOverlayRegisteredLateCoversNothing) {
  const Window window = followedWindow();
  const Area area = clientArea(window);
  time_.advance(2s);
  const auto before = look(window);
  ASSERT_EQ(before.state, State::whole);
  const Window overlay = popUp({area.x, area.y, area.width, area.height});
  ASSERT_EQ(look(window).state, State::covered);
  time_.advance(1s);
  workspace_.setOwnWindowLayer(overlay, 1000);
  WindowVisibility seen;
  EXPECT_TRUE(waitFor([&] { return (seen = look(window)) == before; }))
      << "state " << static_cast<int>(seen.state) << ", since "
      << (seen.since ? std::to_string(seen.since->count()) : "none");
}

}  // namespace
}  // namespace kelvo::platform
