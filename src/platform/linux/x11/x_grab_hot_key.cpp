#include "platform/linux/x11/x_grab_hot_key.hpp"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/x11/x_error_trap.hpp"
#include "platform/linux/x11/x_event_reader.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace kelvo::platform {
namespace {

constexpr unsigned kModifiers = ControlMask | Mod1Mask | Mod4Mask;  // Control, Alt, Super

// The modifier bit that Num Lock sets, 0 when no modifier carries it.
unsigned numLockMask(Display* display) {
  const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
  XModifierKeymap* map = XGetModifierMapping(display);
  unsigned mask = 0;
  if (map != nullptr && numLock != 0) {
    for (int modifier = 0; modifier < 8 && mask == 0; ++modifier) {
      for (int k = 0; k < map->max_keypermod; ++k) {
        if (map->modifiermap[modifier * map->max_keypermod + k] == numLock) {
          mask = 1u << modifier;
          break;
        }
      }
    }
  }
  if (map != nullptr) XFreeModifiermap(map);
  return mask;
}

}  // namespace

struct XGrabHotKey::Impl {
  std::string name;  // the display's, empty for $DISPLAY
  bool hasName = false;
  // Guards everything below: the display is used by registerKey() and by the reading thread.
  std::mutex mutex;
  Display* display = nullptr;
  std::function<void()> pressed;
  KeyCode keycode = 0;
  unsigned numLock = 0;
  bool grabbed = false;
  bool keyDown = false;           // between a press and its release: later presses repeat
  bool detectableRepeat = false;  // the server repeats with presses only
  // Reads each press as the server sends it, whatever the main thread is doing.
  XEventReader reader;

  ~Impl() {
    reader.stop();
    if (display == nullptr) return;
    if (grabbed) ungrab();
    XCloseDisplay(display);
  }

  std::vector<unsigned> combinations() const {
    std::vector<unsigned> all{kModifiers, kModifiers | LockMask};
    if (numLock != 0 && numLock != LockMask) {
      all.push_back(kModifiers | numLock);
      all.push_back(kModifiers | numLock | LockMask);
    }
    return all;
  }

  std::vector<Window> roots() const {
    std::vector<Window> all;
    for (int screen = 0; screen < ScreenCount(display); ++screen) {
      all.push_back(RootWindow(display, screen));
    }
    return all;
  }

  // All combinations or none: a partial grab would make the key work only
  // with some lock states.
  bool grab() {
    keycode = XKeysymToKeycode(display, XK_p);
    numLock = numLockMask(display);
    if (keycode == 0) return false;
    {
      XErrorTrap trap(display);
      for (const Window root : roots()) {
        for (const unsigned modifiers : combinations()) {
          XGrabKey(display, keycode, modifiers, root, True, GrabModeAsync, GrabModeAsync);
        }
      }
      grabbed = !trap.failedAfterSync();
    }
    if (!grabbed) ungrab();
    return grabbed;
  }

  // Releases only this connection's grabs, never another client's.
  void ungrab() {
    XErrorTrap trap(display);
    for (const Window root : roots()) {
      for (const unsigned modifiers : combinations()) {
        XUngrabKey(display, keycode, modifiers, root);
      }
    }
    grabbed = false;
  }

  void readEvents() {
    while (display != nullptr && XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      handle(event);
    }
  }

  void handle(XEvent& event) {
    switch (event.type) {
      case KeyPress:
        if (event.xkey.keycode != keycode || !grabbed) return;
        if (keyDown) return;  // auto-repeat
        keyDown = true;
        if (auto handler = pressed) handler();
        return;
      case KeyRelease:
        if (event.xkey.keycode != keycode) return;
        if (!detectableRepeat && repeatFollows(event)) return;
        keyDown = false;
        return;
      case MappingNotify:
        if (event.xmapping.request == MappingKeyboard ||
            event.xmapping.request == MappingModifier) {
          XRefreshKeyboardMapping(&event.xmapping);
          regrabIfMoved();
        }
        return;
      default:
        return;
    }
  }

  // Without detectable auto-repeat the server sends a release and a press of
  // the same time for each repeat. (With it, a release is always real: two
  // quick presses may share a millisecond.)
  bool repeatFollows(const XEvent& release) {
    if (XEventsQueued(display, QueuedAfterReading) == 0) return false;
    XEvent next;
    XPeekEvent(display, &next);
    return next.type == KeyPress && next.xkey.keycode == release.xkey.keycode &&
           next.xkey.time == release.xkey.time;
  }

  void regrabIfMoved() {
    if (!grabbed) return;
    if (XKeysymToKeycode(display, XK_p) == keycode && numLockMask(display) == numLock) return;
    ungrab();
    keyDown = false;
    grab();
  }
};

XGrabHotKey::XGrabHotKey(const char* display) : impl_(std::make_unique<Impl>()) {
  if (display != nullptr) {
    impl_->name = display;
    impl_->hasName = true;
  }
}

XGrabHotKey::~XGrabHotKey() = default;

bool XGrabHotKey::registerKey(std::function<void()> pressed) {
  Impl& impl = *impl_;
  std::lock_guard lock(impl.mutex);
  impl.pressed = std::move(pressed);
  if (impl.grabbed) return true;
  if (impl.display == nullptr) {
    impl.display = XOpenDisplay(impl.hasName ? impl.name.c_str() : nullptr);
    if (impl.display == nullptr) return false;
    // The server then repeats a held key with presses only, without releases.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(impl.display, True, &supported);
    impl.detectableRepeat = supported == True;
  }
  // Without the reading thread no press would be read.
  const bool reading = impl.reader.start(ConnectionNumber(impl.display), [&impl] {
    std::lock_guard guard(impl.mutex);
    impl.readEvents();
  });
  if (!reading) return false;
  const bool grabbed = impl.grab();
  // The syncs above may have queued events that the socket will not announce.
  impl.readEvents();
  return grabbed;
}

}  // namespace kelvo::platform
