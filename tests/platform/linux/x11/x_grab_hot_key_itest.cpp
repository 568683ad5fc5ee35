#include <atomic>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <thread>

#include <gtest/gtest.h>

#include "platform/linux/x11/x_grab_hot_key.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace kelvo::platform {
namespace {

// Types on the display through XTest, as a user's keyboard would.
class Keyboard {
 public:
  Keyboard() : display_(XOpenDisplay(nullptr)) {}
  ~Keyboard() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  Display* display() const { return display_; }

  void down(KeySym key) { fake(key, True); }
  void up(KeySym key) { fake(key, False); }
  // Control+Alt+Super+P, pressed and released.
  void chord() {
    for (KeySym key : {XK_Control_L, XK_Alt_L, XK_Super_L, XK_p}) down(key);
    for (KeySym key : {XK_p, XK_Super_L, XK_Alt_L, XK_Control_L}) up(key);
  }
  void toggle(KeySym lock) {
    down(lock);
    up(lock);
  }

 private:
  void fake(KeySym key, Bool press) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), press, CurrentTime);
    XSync(display_, False);
  }
  Display* display_;
};

// Presses are read on the key's own thread: this thread only waits, as a main thread busy with
// other work would, and runs no event loop.
class XGrabHotKeyTest : public ::testing::Test {
 protected:
  // Waits until `done` holds, for at most 5 s.
  static bool waitUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  }
};

TEST_F(XGrabHotKeyTest, EachPressCallsTheHandlerOnceWhateverTheLockKeys) {
  Keyboard keyboard;
  ASSERT_NE(keyboard.display(), nullptr);
  XGrabHotKey key;
  std::atomic<int> presses = 0;
  ASSERT_TRUE(key.registerKey([&] { ++presses; }));

  keyboard.chord();
  ASSERT_TRUE(waitUntil([&] { return presses == 1; }));

  // A held key repeats as further presses before its one release: one press.
  // The server repeats on its own clock; a short delay makes it do so often.
  unsigned delay = 0, interval = 0;
  ASSERT_TRUE(XkbGetAutoRepeatRate(keyboard.display(), XkbUseCoreKbd, &delay, &interval));
  XkbSetAutoRepeatRate(keyboard.display(), XkbUseCoreKbd, 10, 10);
  for (KeySym k : {XK_Control_L, XK_Alt_L, XK_Super_L, XK_p}) keyboard.down(k);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (KeySym k : {XK_p, XK_Super_L, XK_Alt_L, XK_Control_L}) keyboard.up(k);
  XkbSetAutoRepeatRate(keyboard.display(), XkbUseCoreKbd, delay, interval);
  keyboard.chord();  // a marker: once it has arrived, the repeats were read too
  ASSERT_TRUE(waitUntil([&] { return presses >= 3; })) << presses.load();
  EXPECT_EQ(presses.load(), 3);

  for (KeySym lock : {XK_Caps_Lock, XK_Num_Lock}) {
    keyboard.toggle(lock);
    const int before = presses;
    keyboard.chord();
    EXPECT_TRUE(waitUntil([&] { return presses == before + 1; })) << XKeysymToString(lock);
    keyboard.toggle(lock);
  }

  // P alone, or with only some of the modifiers, is no press.
  keyboard.down(XK_p);
  keyboard.up(XK_p);
  for (KeySym k : {XK_Control_L, XK_Alt_L, XK_p}) keyboard.down(k);
  for (KeySym k : {XK_p, XK_Alt_L, XK_Control_L}) keyboard.up(k);
  const int before = presses;
  keyboard.chord();
  ASSERT_TRUE(waitUntil([&] { return presses >= before + 1; }));
  EXPECT_EQ(presses.load(), before + 1);
}

TEST_F(XGrabHotKeyTest, AKeyHeldByAnotherClientIsNotRegistered) {
  Keyboard other;
  ASSERT_NE(other.display(), nullptr);
  Display* display = other.display();
  XGrabKey(display, XKeysymToKeycode(display, XK_p), ControlMask | Mod1Mask | Mod4Mask,
           DefaultRootWindow(display), True, GrabModeAsync, GrabModeAsync);
  XSync(display, False);

  XGrabHotKey key;
  EXPECT_FALSE(key.registerKey([] {}));

  // Once the other client lets go, a new registration succeeds.
  XUngrabKey(display, XKeysymToKeycode(display, XK_p), ControlMask | Mod1Mask | Mod4Mask,
             DefaultRootWindow(display));
  XSync(display, False);
  XGrabHotKey later;
  EXPECT_TRUE(later.registerKey([] {}));
}

TEST_F(XGrabHotKeyTest, NoDisplayMeansNoKey) {
  XGrabHotKey key(":9999");
  EXPECT_FALSE(key.registerKey([] {}));
}

}  // namespace
}  // namespace kelvo::platform
