// The time told of each press posted through XTest is the very time the window taking it sees,
// and not that of another client's press just before.
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/x11/xtest_input_events.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace kelvo::platform {
namespace {

using namespace std::chrono_literals;

// The time of the next press the test's window receives on `display`; none within 10 s.
std::optional<std::uint32_t> nextPressTime(Display* display) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    XEvent event;
    if (XCheckTypedEvent(display, ButtonPress, &event)) {
      return static_cast<std::uint32_t>(event.xbutton.time);
    }
    XSync(display, False);
  }
  return std::nullopt;
}

TEST(XTestPressTimesTest, ThePressTimeToldIsTheOneTheWindowSees) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.event_mask = ButtonPressMask;
  const Window window =
      XCreateWindow(display, DefaultRootWindow(display), 300, 300, 200, 200, 0, CopyFromParent,
                    InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
  XMapRaised(display, window);
  XSync(display, False);

  XTestInputEvents events;
  std::vector<std::pair<InputEvents::Button, std::uint32_t>> told;
  events.tellPressTimes(
      [&](InputEvents::Button button, std::uint32_t time) { told.emplace_back(button, time); });

  // Another client's click there first (the owner's hand), then the posted one.
  XTestFakeMotionEvent(display, DefaultScreen(display), 400, 400, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XSync(display, False);
  const auto owners = nextPressTime(display);
  ASSERT_TRUE(owners);
  // The server's clock counts milliseconds: the two presses get times of their own.
  std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(events.pressButton({400, 400}, InputEvents::Button::left, 1, 0));
  ASSERT_TRUE(events.releaseButton({400, 400}, InputEvents::Button::left, 1, 0));
  const auto posted = nextPressTime(display);
  ASSERT_TRUE(posted);

  ASSERT_EQ(told.size(), 1U);
  EXPECT_EQ(told[0].first, InputEvents::Button::left);
  EXPECT_EQ(told[0].second, *posted);
  EXPECT_NE(told[0].second, *owners);
  XDestroyWindow(display, window);
  XCloseDisplay(display);
}

}  // namespace
}  // namespace kelvo::platform
