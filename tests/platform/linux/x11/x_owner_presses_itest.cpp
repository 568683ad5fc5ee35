// Whose press holds a window, on the real X server under the session's window manager: the
// owner's press on a window's title bar or on the window holds that window, until it is let go;
// a press the program posted for an agent there, or the owner's press on the bare desktop or on
// another window, holds nothing of it.
#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "platform/agent_input_record.hpp"
#include "platform/linux/x11/x_owner_presses.hpp"
#include "platform/linux/x11/xtest_input_events.hpp"
#include "platform/system_clocks.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace kelvo::platform {
namespace {

using namespace std::chrono_literals;

// Polls `done` until it holds or 10 s passed: waits on the server, not on a clock.
bool waitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

struct Spot {
  int x = 0, y = 0;
};

class OwnerPressesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    ASSERT_NO_FATAL_FAILURE(subject_ = framedWindow(200, 200));
    ASSERT_NO_FATAL_FAILURE(other_ = framedWindow(650, 200));
  }
  void TearDown() override {
    if (display_ == nullptr) return;
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    for (const Window window : {subject_, other_}) {
      if (window != None) XDestroyWindow(display_, window);
    }
    XCloseDisplay(display_);
  }

  // A window the window manager frames with a title bar; returns once it has.
  Window framedWindow(int x, int y) {
    XSetWindowAttributes attributes{};
    attributes.background_pixel = WhitePixel(display_, DefaultScreen(display_));
    const Window window =
        XCreateWindow(display_, DefaultRootWindow(display_), x, y, 300, 200, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWBackPixel, &attributes);
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = x;
    hints.y = y;
    hints.width = 300;
    hints.height = 200;
    XSetWMNormalHints(display_, window, &hints);
    XStoreName(display_, window, "pressed");
    XMapWindow(display_, window);
    XSync(display_, False);
    EXPECT_TRUE(waitFor([&] { return frameOf(window) != None; })) << "never framed";
    return window;
  }

  // The root's child holding `window` once the window manager has framed it; None before.
  Window frameOf(Window window) {
    Window at = window;
    for (int depth = 0; depth < 8; ++depth) {
      Window root = None, parent = None;
      Window* children = nullptr;
      unsigned int count = 0;
      if (XQueryTree(display_, at, &root, &parent, &children, &count) == 0) return None;
      if (children != nullptr) XFree(children);
      if (parent == root) return at != window ? at : None;
      at = parent;
    }
    return None;
  }

  // The height of the frame above `window`'s client area: its title bar.
  int titleBar(Window window) {
    Window child = None;
    int x = 0, y = 0, frameX = 0, frameY = 0;
    const Window root = DefaultRootWindow(display_);
    XTranslateCoordinates(display_, window, root, 0, 0, &x, &y, &child);
    XTranslateCoordinates(display_, frameOf(window), root, 0, 0, &frameX, &frameY, &child);
    return y - frameY;
  }

  // The middle of `window`'s client area, or of its title bar.
  Spot middleOf(Window window, bool title) {
    Window child = None;
    int x = 0, y = 0;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return title ? Spot{x + 150, y - titleBar(window) / 2} : Spot{x + 150, y + 100};
  }

  // The owner's hand: another client's press, as a mouse makes one.
  void ownersPress(Spot at, unsigned int button) {
    XTestFakeMotionEvent(display_, DefaultScreen(display_), at.x, at.y, CurrentTime);
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    XSync(display_, False);
  }
  void ownersRelease(unsigned int button) {
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
    XSync(display_, False);
  }

  Display* display_ = nullptr;
  Window subject_ = None;
  Window other_ = None;
};

TEST_F(OwnerPressesTest, AWindowIsHeldOnlyByTheOwnersOwnPressOnIt) {
  SystemClocks clocks;
  AgentInputRecord agents(clocks.monotonic());
  XTestInputEvents posting;
  RecordedInputEvents forAgents(posting, agents);
  struct Case {
    const char* what;
    std::function<void()> press;
    OwnerPress held;
  };
  const Case cases[] = {
      {"the owner's press on its title bar", [&] { ownersPress(middleOf(subject_, true), 1); },
       OwnerPress::held},
      {"the owner's press on the window itself", [&] { ownersPress(middleOf(subject_, false), 1); },
       OwnerPress::held},
      {"an agent's press on its title bar",
       [&] {
         const Spot at = middleOf(subject_, true);
         forAgents.pressButton({double(at.x), double(at.y)}, InputEvents::Button::left, 1, 0);
       },
       OwnerPress::none},
      {"the owner's press on the bare desktop",
       [&] {
         ownersPress({5, DisplayHeight(display_, DefaultScreen(display_)) - 5}, 1);
       },
       OwnerPress::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    XOwnerPresses presses([&agents](std::uint32_t time, InputEvents::Button button) {
      return agents.isPostedPress(time, button);
    });
    ASSERT_TRUE(presses.waitUntilFollowing(10s));
    c.press();
    // The pointer stays where the press was made while it is judged, as a hand holds still.
    ASSERT_TRUE(waitFor([&] { return presses.judged() == 1; })) << "the press was never judged";
    EXPECT_EQ(presses.on(subject_), c.held);
    EXPECT_EQ(presses.on(other_), OwnerPress::none) << "another window held";
    ownersRelease(1);
    // Let go: held no more once the window manager's last move of a drag is past.
    EXPECT_TRUE(waitFor([&] { return presses.on(subject_) == OwnerPress::none; }));
  }
}

}  // namespace
}  // namespace kelvo::platform
