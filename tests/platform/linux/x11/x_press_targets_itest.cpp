// Where the real X server hands a press, asked on the input events' connection, and its hold.
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/linux/x11/xtest_input_events.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace kelvo::platform {
namespace {

using namespace std::chrono_literals;

// Polls `done` until it holds or 15 s passed: waits on other processes, not on a clock.
bool waitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

struct Connection {
  Display* display = XOpenDisplay(nullptr);
  ~Connection() {
    if (display != nullptr) XCloseDisplay(display);
  }
};

void claim(Display* display, Window window, std::int32_t pid) {
  const auto value = static_cast<unsigned long>(pid);
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
}

// A window the window manager leaves alone (as menus are), or a child of `parent`, mapped.
Window popup(Display* display, int x, int y, int width, int height, Window parent = None) {
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  const Window window =
      XCreateWindow(display, parent == None ? DefaultRootWindow(display) : parent, x, y,
                    static_cast<unsigned>(width), static_cast<unsigned>(height), 0, CopyFromParent,
                    InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
  XMapRaised(display, window);
  return window;
}

// Only `rects` (window coordinates) of `window` take input (ShapeInput) or show (ShapeBounding).
void shape(Display* display, Window window, int kind, std::vector<XRectangle> rects) {
  XShapeCombineRectangles(display, window, kind, 0, 0, rects.data(), static_cast<int>(rects.size()),
                          ShapeSet, Unsorted);
}

TEST(XPressTargetsTest, ThePressGoesWhereTheServerFindsAnInputRegion) {
  Connection x;
  ASSERT_NE(x.display, nullptr);
  Display* d = x.display;
  // Every window is this process's, as the server counts it, whatever _NET_WM_PID names.
  const Window below = popup(d, 100, 100, 300, 300);
  claim(d, below, 1001);
  const Window inner = popup(d, 150, 150, 40, 40, below);  // at 250, 250
  const Window clickThrough = popup(d, 150, 150, 50, 50);
  shape(d, clickThrough, ShapeInput, {});
  const Window leftHalf = popup(d, 200, 150, 40, 40);
  shape(d, leftHalf, ShapeInput, {{0, 0, 20, 40}});
  const Window drawnLeft = popup(d, 300, 150, 40, 40);
  shape(d, drawnLeft, ShapeBounding, {{0, 0, 20, 40}});
  XSync(d, False);

  XTestInputEvents events;
  const std::int32_t self = ::getpid();
  struct Case {
    const char* where;
    base::Point at;
    std::optional<PressTarget> target;
  };
  const Case cases[] = {
      {"the window below", {120, 120}, PressTarget{below, self, below, self}},
      {"its child", {260.4, 260}, PressTarget{inner, self, below, self}},
      {"an empty input region", {175, 175}, PressTarget{below, self, below, self}},
      {"inside a partial input region", {210, 170}, PressTarget{leftHalf, self, leftHalf, self}},
      {"outside it", {230, 170}, PressTarget{below, self, below, self}},
      {"inside the drawn shape", {310, 170}, PressTarget{drawnLeft, self, drawnLeft, self}},
      {"outside it", {330, 170}, PressTarget{below, self, below, self}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    EXPECT_EQ(events.targetAt(c.at), c.target);
  }
  XDestroyWindow(d, below);
  XDestroyWindow(d, clickThrough);
  XDestroyWindow(d, leftHalf);
  XDestroyWindow(d, drawnLeft);
  XSync(d, False);
}

// On a managed window's title bar the press goes to the window manager's frame; the application
// window is the client that frame holds.
TEST(XPressTargetsTest, TheTitleBarBelongsToTheClientItFrames) {
  Connection x;
  ASSERT_NE(x.display, nullptr);
  Display* d = x.display;
  const Window client =
      XCreateSimpleWindow(d, DefaultRootWindow(d), 500, 300, 200, 150, 0, 0, 0xffffff);
  XSizeHints hints{};
  hints.flags = USPosition | USSize;
  hints.x = 500;
  hints.y = 300;
  XSetWMNormalHints(d, client, &hints);
  claim(d, client, 1005);
  XMapRaised(d, client);
  XSync(d, False);
  const Atom extentsAtom = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
  long top = 0;
  ASSERT_TRUE(waitFor([&] {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XWindowAttributes attributes{};
    const bool framed = XGetWindowProperty(d, client, extentsAtom, 0, 4, False, XA_CARDINAL, &type,
                                           &format, &count, &after, &data) == Success &&
                        count == 4 && XGetWindowAttributes(d, client, &attributes) &&
                        attributes.map_state == IsViewable;
    if (framed) top = reinterpret_cast<long*>(data)[2];
    if (data != nullptr) XFree(data);
    return framed && top > 0;
  })) << "the window manager never framed the window";
  int rootX = 0;
  int rootY = 0;
  Window child = None;
  XTranslateCoordinates(d, client, DefaultRootWindow(d), 0, 0, &rootX, &rootY, &child);

  XTestInputEvents events;
  const auto onTitle = events.targetAt({rootX + 100.0, rootY - top / 2.0});
  ASSERT_TRUE(onTitle);
  EXPECT_NE(onTitle->window, client);
  EXPECT_EQ(onTitle->topLevel, client);
  const std::int32_t self = ::getpid();
  EXPECT_EQ(onTitle->topLevelPid, self);
  EXPECT_EQ(events.targetAt({rootX + 100.0, rootY + 75.0}),
            (PressTarget{client, self, client, self}));
  XDestroyWindow(d, client);
  XSync(d, False);
}

// While held, another client's window cannot map; the held connection's own events still move
// the pointer. The window maps once the hold is let go.
TEST(XPressTargetsTest, AHoldStopsOtherClientsButNotTheHeldConnectionsEvents) {
  Connection other;
  Connection observer;
  ASSERT_NE(other.display, nullptr);
  ASSERT_NE(observer.display, nullptr);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  const Window late =
      XCreateWindow(other.display, DefaultRootWindow(other.display), 600, 600, 50, 50, 0,
                    CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
  XSync(other.display, False);

  XTestInputEvents events;
  events.hold();
  events.hold();  // nested
  std::atomic<bool> mapped = false;
  std::thread mapper([&] {
    XMapRaised(other.display, late);
    XSync(other.display, False);
    mapped = true;
  });
  ASSERT_TRUE(events.movePointer({620, 630}));  // returns once the server moved it
  EXPECT_EQ(events.targetAt({620, 630}), std::nullopt) << "the bare desktop, the window waits";
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(mapped) << "another client was served during the hold";
  events.release();
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(mapped) << "the inner release let the display go";
  events.release();
  mapper.join();
  EXPECT_TRUE(mapped);
  EXPECT_EQ(events.targetAt({620, 630})->window, late);
  Window root = None;
  Window child = None;
  int x = 0, y = 0, winX = 0, winY = 0;
  unsigned int mask = 0;
  XQueryPointer(observer.display, DefaultRootWindow(observer.display), &root, &child, &x, &y, &winX,
                &winY, &mask);
  EXPECT_EQ(x, 620);
  EXPECT_EQ(y, 630);
  XDestroyWindow(other.display, late);
  XSync(other.display, False);
}

}  // namespace
}  // namespace kelvo::platform
