// Only the owner's hand drags the program's windows: the consent window, moved partly off the
// screen by another program while a button is held that is not the owner's press on it (an
// agent's, or the owner's over the bare desktop), is back inside the screen at once; the owner's
// own drag by its title bar puts it where the owner lets go, partly off the screen too.
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include <boost/json/serialize.hpp>

#include "consent_window_support.hpp"
#include "owner_at_desktop_support.hpp"
#include "platform/localization.hpp"
#include "support/own_time.hpp"
#include "x_pointer_support.hpp"
#include "x_test_window_support.hpp"

// Last: Xlib's macros (Bool, None) clash with the headers above.
#include <X11/Xlib.h>

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;

// How far below the screen's bottom edge the window's frame is moved.
constexpr int kBelow = 150;

struct ScreenSize {
  int width = 0, height = 0;
};
ScreenSize screenSize() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return {};
  const ScreenSize size{DisplayWidth(display, DefaultScreen(display)),
                        DisplayHeight(display, DefaultScreen(display))};
  XCloseDisplay(display);
  return size;
}

// The program behind an xterm, linked with a connection granted the input; a link being checked
// (the service takes its time to answer) keeps the consent window on show while agents may act.
class OwnerDragTest : public OwnerAtDesktopTest {
 protected:
  void SetUp() override {
    OwnerAtDesktopTest::SetUp();
    service.delayRoute("POST", kResolve, 60s);
    connection_.emplace(start(R"(["screen", "input"])", {"-geometry", "80x5+40+40"}));
    auto opener = launchAnother({"kelvo://link?token=tok-1"});
    ASSERT_EQ(opener->wait(20s), 0) << opener->output();
    ASSERT_TRUE(waitFor([&] { return consentWindowOf(process->pid()).has_value(); }, 30s))
        << process->output();
    ASSERT_TRUE(syncWithWindowManager());
    screen_ = screenSize();
  }

  // The consent window's frame as the window manager shows it now.
  std::optional<WindowFrame> consentFrame() {
    if (!syncWithWindowManager()) return std::nullopt;
    const auto window = consentWindowOf(process->pid());
    if (!window) return std::nullopt;
    return frameOf(*window);
  }
  bool inside(const WindowFrame& frame) const {
    return frame.left >= 0 && frame.top >= 0 && frame.right <= screen_.width &&
           frame.bottom <= screen_.height;
  }

  // The agent presses the left button at (x, y) and leaves it down.
  void agentHoldsDown(int x, int y) {
    send(*connection_, "down", "actions.perform",
         R"({"actions": [{"type": "mouse_down", "x": )" + std::to_string(x) + R"(, "y": )" +
             std::to_string(y) + "}]}");
    const auto reply = replyTo(*connection_, "down");
    ASSERT_TRUE(reply) << process->output();
    ASSERT_TRUE(reply->contains("result")) << boost::json::serialize(*reply);
  }

  std::optional<FakeConnection> connection_;
  ScreenSize screen_;
  TestWindow agents_{0x3060c0, 100, 700, 200, 150, std::nullopt};
};

// With a button held that is not the owner's press on the window (the agent's act a moment
// over), another program moves the window partly below the screen: within 200 ms of the move it
// is inside again, the button still held.
TEST_F(OwnerDragTest, AMoveWhileAButtonIsHeldElsewhereIsFittedAtOnce) {
  struct Case {
    const char* what;
    std::function<void()> hold;
  };
  const Case cases[] = {
      {"an agent's button held on its own window", [&] { agentHoldsDown(200, 775); }},
      {"the owner's button held over the bare desktop",
       [&] { ASSERT_TRUE(pressAt(screen_.width - 5, screen_.height - 5)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(c.hold());
    ASSERT_TRUE(waitFor([] { return !pointerButtonsUp(); }, 5s)) << "no button went down";
    std::this_thread::sleep_for(1200ms);
    const auto window = consentWindowOf(process->pid());
    ASSERT_TRUE(window);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(moveWindow(window->id, window->x, screen_.height - window->height + kBelow));
    // 200 ms of the time the program, the window manager and the X server had.
    const ProcessesTime sinceMoved(showingProcessesOf(process->pid()));
    std::optional<WindowFrame> frame;
    while (!((frame = consentFrame()) && inside(*frame)) && sinceMoved.elapsed() < 200ms &&
           std::chrono::steady_clock::now() - start < 20s) {
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(frame);
    EXPECT_TRUE(inside(*frame)) << "200 ms after the move, the frame is at " << frame->left << ","
                                << frame->top << " to " << frame->right << "," << frame->bottom;
    EXPECT_FALSE(pointerButtonsUp()) << "the button was let go meanwhile";
    ASSERT_TRUE(releaseButton());
    ASSERT_TRUE(waitFor(pointerButtonsUp, 5s));
  }
}

// The owner drags the window by its title bar until its bottom is below the screen and holds it
// there, then lets go: it stays where the owner put it.
TEST_F(OwnerDragTest, TheOwnersDragByTheTitleBarIsNotFought) {
  const auto window = consentWindowOf(process->pid());
  ASSERT_TRUE(window);
  const WindowFrame start = frameOf(*window);
  int x = (start.left + start.right) / 2, y = start.top + window->frameTop / 2;
  ASSERT_TRUE(pressAt(x, y));
  const int down = screen_.height + kBelow - start.bottom;
  for (int step = 1; step <= 20; ++step) {
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(movePointerTo(x, y + down * step / 20));
  }
  ASSERT_TRUE(syncWithWindowManager());
  std::this_thread::sleep_for(300ms);
  const auto held = consentFrame();
  ASSERT_TRUE(held);
  EXPECT_GT(held->bottom, screen_.height) << "the window went back while the owner held it";
  ASSERT_TRUE(releaseButton());
  // Once the drop has settled, the window lies where the owner left it.
  std::this_thread::sleep_for(1s);
  const auto dropped = consentFrame();
  ASSERT_TRUE(dropped);
  EXPECT_EQ(dropped->top, held->top) << "the window moved after the owner let it go";
  EXPECT_GT(dropped->bottom, screen_.height);
}

}  // namespace
}  // namespace kelvo::testing
