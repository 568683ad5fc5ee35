#include "platform/linux/x11/xtest_input_events.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "platform/linux/x11/x_press_target.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace kelvo::platform {

namespace {

Display* asDisplay(void* display) {
  return static_cast<Display*>(display);
}

unsigned int buttonNumber(InputEvents::Button button) {
  switch (button) {
    case InputEvents::Button::right:
      return 3;
    case InputEvents::Button::middle:
      return 2;
    case InputEvents::Button::left:
      break;
  }
  return 1;
}

// The keysym that types one code point: Latin-1 characters are their own keysyms, control
// characters have keys of their own, the rest use the Unicode keysym range. 0: not typed.
std::uint32_t keysymForCodePoint(char32_t c) {
  if (c == U'\n' || c == U'\r') return XK_Return;
  if (c == U'\t') return XK_Tab;
  if (c < 0x20 || (c >= 0x7f && c < 0xa0)) return 0;
  if (c < 0x100) return static_cast<std::uint32_t>(c);
  if (c > 0x10ffff) return 0;
  return 0x01000000U | static_cast<std::uint32_t>(c);
}

// Code points of valid UTF-8.
std::vector<char32_t> codePoints(std::string_view utf8) {
  std::vector<char32_t> points;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    int length = 1;
    char32_t c = b;
    if (b >= 0xf0) {
      length = 4;
      c = b & 0x07U;
    } else if (b >= 0xe0) {
      length = 3;
      c = b & 0x0fU;
    } else if (b >= 0xc0) {
      length = 2;
      c = b & 0x1fU;
    }
    for (int k = 1; k < length && i + static_cast<std::size_t>(k) < utf8.size(); ++k) {
      c = (c << 6U) | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3fU);
    }
    points.push_back(c);
    i += static_cast<std::size_t>(length);
  }
  return points;
}

// The server's XTest keyboard: the slave device whose events are those clients post through
// XTest; 0 when none is found.
int xtestKeyboard(Display* display) {
  int count = 0;
  XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
  int found = 0;
  for (int i = 0; i < count && found == 0; ++i) {
    const std::string_view name = devices[i].name != nullptr ? devices[i].name : "";
    if (devices[i].use == XISlaveKeyboard && name.find("XTEST") != std::string_view::npos) {
      found = devices[i].deviceid;
    }
  }
  if (devices != nullptr) XIFreeDeviceInfo(devices);
  return found;
}

}  // namespace

// The core keyboard map, read afresh for each call that types.
struct XTestInputEvents::Keymap {
  int minKeycode = 0;
  int maxKeycode = 0;
  int perKeycode = 0;
  std::vector<KeySym> syms;

  explicit Keymap(Display* display) {
    XDisplayKeycodes(display, &minKeycode, &maxKeycode);
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(minKeycode),
                                      maxKeycode - minKeycode + 1, &perKeycode);
    if (map == nullptr) {
      perKeycode = 0;
      return;
    }
    syms.assign(map, map + static_cast<std::size_t>((maxKeycode - minKeycode + 1) * perKeycode));
    XFree(map);
  }
  KeySym at(int keycode, int column) const {
    if (column >= perKeycode) return NoSymbol;
    return syms[static_cast<std::size_t>((keycode - minKeycode) * perKeycode + column)];
  }
  bool unused(int keycode) const {
    for (int column = 0; column < perKeycode; ++column) {
      if (at(keycode, column) != NoSymbol) return false;
    }
    return perKeycode > 0;
  }
};

XTestInputEvents::XTestInputEvents() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  int eventBase = 0;
  int errorBase = 0;
  int major = 0;
  int minor = 0;
  if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
    XCloseDisplay(display);
    return;
  }
  display_ = display;
  int opcode = 0;
  if (XQueryExtension(display, "XInputExtension", &opcode, &eventBase, &errorBase)) {
    // Raw events reach the root whatever grab is in force from 2.1 on.
    int xiMajor = 2;
    int xiMinor = 1;
    if (XIQueryVersion(display, &xiMajor, &xiMinor) == Success &&
        (xiMajor > 2 || (xiMajor == 2 && xiMinor >= 1))) {
      inputOpcode_ = opcode;
      xtestKeyboard_ = xtestKeyboard(display);
    }
  }
  restorer_ = std::thread([this] { restoreLoop(); });
}

XTestInputEvents::~XTestInputEvents() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  restoreWake_.notify_all();
  if (restorer_.joinable()) restorer_.join();
  if (display_ == nullptr) return;
  restoreSpares();
  XCloseDisplay(asDisplay(display_));
}

bool XTestInputEvents::motion(base::Point to) {
  Display* display = asDisplay(display_);
  XTestFakeMotionEvent(display, DefaultScreen(display), xRootCoordinate(to.x),
                       xRootCoordinate(to.y), CurrentTime);
  return true;
}

void XTestInputEvents::modifierKeys(Modifiers modifiers, bool down) {
  static constexpr std::pair<Modifier, KeySym> kKeys[] = {
      {control, XK_Control_L}, {alt, XK_Alt_L}, {shift, XK_Shift_L}};
  Display* display = asDisplay(display_);
  const auto post = [&](const std::pair<Modifier, KeySym>& entry) {
    if ((modifiers & entry.first) == 0) return;
    const KeyCode keycode = XKeysymToKeycode(display, entry.second);
    if (keycode != 0) XTestFakeKeyEvent(display, keycode, down ? True : False, CurrentTime);
  };
  if (down) {
    std::for_each(std::begin(kKeys), std::end(kKeys), post);
  } else {
    std::for_each(std::rbegin(kKeys), std::rend(kKeys), post);
  }
}

bool XTestInputEvents::movePointer(base::Point to) {
  std::lock_guard lock(mutex_);
  if (display_ == nullptr) return false;
  motion(to);
  // Synced, not flushed: once this returns the server has moved the pointer, so a query or a
  // grab on another connection sees where it is now, not a step behind.
  XSync(asDisplay(display_), False);
  return true;
}

bool XTestInputEvents::dragPointer(base::Point to, Button) {
  return movePointer(to);  // the server knows which buttons are down
}

bool XTestInputEvents::pressButton(base::Point at, Button button, std::int64_t,
                                   Modifiers modifiers) {
  std::lock_guard lock(mutex_);
  if (display_ == nullptr) return false;
  motion(at);
  modifierKeys(modifiers, true);
  const auto time = postTimedPress(buttonNumber(button));
  if (time && told_) told_(button, *time);
  return true;
}

std::optional<std::uint32_t> XTestInputEvents::postTimedPress(unsigned int number) {
  Display* display = asDisplay(display_);
  if (inputOpcode_ == 0 || !told_) {
    XTestFakeButtonEvent(display, number, True, CurrentTime);
    XFlush(display);
    return std::nullopt;
  }
  // Whatever an earlier selection left queued goes first.
  takeRaw(0, 0, nullptr);
  selectRaw(XI_RawButtonPress);
  const unsigned long request = NextRequest(display);
  XTestFakeButtonEvent(display, number, True, CurrentTime);
  // The server processes the press within the request; its raw event comes before the reply.
  XSync(display, False);
  std::optional<std::uint32_t> time;
  takeRaw(request, XI_RawButtonPress, [&](const void* event) {
    const auto& raw = *static_cast<const XIRawEvent*>(event);
    if (!time && raw.detail == static_cast<int>(number))
      time = static_cast<std::uint32_t>(raw.time);
  });
  selectRaw(0);
  XFlush(display);
  return time;
}

void XTestInputEvents::postTimedKeys(const std::function<void()>& post) {
  Display* display = asDisplay(display_);
  if (inputOpcode_ == 0 || xtestKeyboard_ == 0 || !keyTold_) {
    post();
    XFlush(display);
    return;
  }
  takeRaw(0, 0, nullptr);
  selectRaw(XI_RawKeyPress);
  const unsigned long request = NextRequest(display);
  post();
  XSync(display, False);
  takeRaw(request, XI_RawKeyPress, [&](const void* event) {
    const auto& raw = *static_cast<const XIRawEvent*>(event);
    // Keys of the owner's keyboard pressed meanwhile come from another device.
    if (raw.deviceid != xtestKeyboard_) return;
    keyTold_(static_cast<std::uint32_t>(raw.detail), static_cast<std::uint32_t>(raw.time));
  });
  selectRaw(0);
  XFlush(display);
}

void XTestInputEvents::selectRaw(int evtype) {
  Display* display = asDisplay(display_);
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  if (evtype != 0) XISetMask(bits, evtype);
  XIEventMask mask{XIAllDevices, static_cast<int>(sizeof bits), bits};
  XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
}

void XTestInputEvents::takeRaw(unsigned long request, int evtype,
                               const std::function<void(const void* raw)>& seen) {
  Display* display = asDisplay(display_);
  // Only raw events are ever selected on this connection.
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    XGenericEventCookie& cookie = event.xcookie;
    if (cookie.type != GenericEvent || cookie.extension != inputOpcode_ ||
        !XGetEventData(display, &cookie)) {
      continue;
    }
    if (seen && request != 0 && cookie.evtype == evtype && cookie.serial >= request) {
      seen(cookie.data);
    }
    XFreeEventData(display, &cookie);
  }
}

void XTestInputEvents::tellPressTimes(PressTold told) {
  std::lock_guard lock(mutex_);
  told_ = std::move(told);
}

void XTestInputEvents::tellKeyTimes(KeyTold told) {
  std::lock_guard lock(mutex_);
  keyTold_ = std::move(told);
}

bool XTestInputEvents::releaseButton(base::Point at, Button button, std::int64_t,
                                     Modifiers modifiers) {
  std::lock_guard lock(mutex_);
  if (display_ == nullptr) return false;
  motion(at);
  XTestFakeButtonEvent(asDisplay(display_), buttonNumber(button), False, CurrentTime);
  modifierKeys(modifiers, false);
  XSync(asDisplay(display_), False);  // the click or drag has ended on the server on return
  return true;
}

bool XTestInputEvents::scrollWheel(std::int32_t dy, std::int32_t dx) {
  std::lock_guard lock(mutex_);
  if (display_ == nullptr) return false;
  Display* display = asDisplay(display_);
  // Buttons 4 and 5 scroll up and down, 6 and 7 left and right.
  const auto turn = [&](std::int64_t& rest, std::int32_t pixels, unsigned int positive,
                        unsigned int negative) {
    rest += pixels;
    const std::int64_t clicks = rest / kPixelsPerWheelClick;
    rest -= clicks * kPixelsPerWheelClick;
    const unsigned int button = clicks > 0 ? positive : negative;
    const std::int64_t count = std::min(clicks < 0 ? -clicks : clicks, kMaxWheelClicks);
    for (std::int64_t i = 0; i < count; ++i) {
      XTestFakeButtonEvent(display, button, True, CurrentTime);
      XTestFakeButtonEvent(display, button, False, CurrentTime);
    }
  };
  turn(wheelRestY_, dy, 4, 5);
  turn(wheelRestX_, dx, 6, 7);
  XFlush(display);
  return true;
}

std::vector<XTestInputEvents::Stroke> XTestInputEvents::strokesFor(
    const std::vector<std::uint32_t>& keysyms) {
  Display* display = asDisplay(display_);
  const Keymap map(display);
  std::vector<Stroke> strokes(keysyms.size());
  std::vector<std::size_t> missing;  // indexes into keysyms
  for (std::size_t i = 0; i < keysyms.size(); ++i) {
    const std::uint32_t keysym = keysyms[i];
    if (auto bound = spares_.find(keysym); bound != spares_.end()) {
      strokes[i] = {bound->second, false};
      continue;
    }
    bool found = false;
    for (int column = 0; column < 2 && !found; ++column) {
      for (int keycode = map.minKeycode; keycode <= map.maxKeycode; ++keycode) {
        if (map.at(keycode, column) == keysym) {
          strokes[i] = {static_cast<unsigned char>(keycode), column == 1};
          found = true;
          break;
        }
      }
    }
    if (!found) missing.push_back(i);
  }
  if (missing.empty()) return strokes;

  // Spare keycodes: ones without any keysym, then ours that this call does not need.
  std::set<unsigned char> taken;
  for (const auto& [keysym, keycode] : spares_) taken.insert(keycode);
  std::vector<unsigned char> free;
  for (int keycode = map.minKeycode; keycode <= map.maxKeycode; ++keycode) {
    if (map.unused(keycode) && !taken.contains(static_cast<unsigned char>(keycode))) {
      free.push_back(static_cast<unsigned char>(keycode));
    }
  }
  const std::set<std::uint32_t> wanted(keysyms.begin(), keysyms.end());
  for (auto it = spares_.begin(); it != spares_.end();) {
    if (wanted.contains(it->first)) {
      ++it;
    } else {
      free.push_back(it->second);
      it = spares_.erase(it);
    }
  }

  // One batch: every binding is sent before any key event.
  const int per = std::max(map.perKeycode, 1);
  std::vector<KeySym> row(static_cast<std::size_t>(per), NoSymbol);
  for (std::size_t i : missing) {
    const std::uint32_t keysym = keysyms[i];
    if (auto bound = spares_.find(keysym); bound != spares_.end()) {
      strokes[i] = {bound->second, false};
      continue;
    }
    if (free.empty()) continue;  // no spare left: the character is skipped (keycode 0)
    const unsigned char keycode = free.back();
    free.pop_back();
    std::fill(row.begin(), row.end(), NoSymbol);
    row[0] = keysym;
    if (per > 1) row[1] = keysym;  // the same character with Shift
    XChangeKeyboardMapping(display, keycode, per, row.data(), 1);
    spares_.emplace(keysym, keycode);
    strokes[i] = {keycode, false};
  }
  XSync(display, False);
  return strokes;
}

void XTestInputEvents::postStrokes(const std::vector<Stroke>& strokes) {
  Display* display = asDisplay(display_);
  const KeyCode shiftKey = XKeysymToKeycode(display, XK_Shift_L);
  for (const Stroke& stroke : strokes) {
    if (stroke.keycode == 0) continue;
    const bool shift = stroke.shift && shiftKey != 0;
    if (shift) XTestFakeKeyEvent(display, shiftKey, True, CurrentTime);
    XTestFakeKeyEvent(display, stroke.keycode, True, CurrentTime);
    XTestFakeKeyEvent(display, stroke.keycode, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(display, shiftKey, False, CurrentTime);
  }
}

bool XTestInputEvents::key(std::uint32_t keysym, bool down) {
  const Stroke stroke = strokesFor({keysym}).front();
  if (!spares_.empty()) {
    lastBinding_ = std::chrono::steady_clock::now();
    restoreWake_.notify_all();
  }
  if (stroke.keycode == 0) return false;
  Display* display = asDisplay(display_);
  const KeyCode shiftKey = XKeysymToKeycode(display, XK_Shift_L);
  const bool shift = stroke.shift && shiftKey != 0;
  if (down && shift) XTestFakeKeyEvent(display, shiftKey, True, CurrentTime);
  XTestFakeKeyEvent(display, stroke.keycode, down ? True : False, CurrentTime);
  if (!down && shift) XTestFakeKeyEvent(display, shiftKey, False, CurrentTime);
  return true;
}

bool XTestInputEvents::pressKey(std::uint32_t keysym, Modifiers modifiers) {
  std::lock_guard lock(mutex_);
  if (display_ == nullptr) return false;
  bool posted = false;
  postTimedKeys([&] {
    modifierKeys(modifiers, true);
    posted = key(keysym, true);
    if (!posted) modifierKeys(modifiers, false);
  });
  return posted;
}

bool XTestInputEvents::releaseKey(std::uint32_t keysym, Modifiers modifiers) {
  std::lock_guard lock(mutex_);
  if (display_ == nullptr) return false;
  const bool posted = key(keysym, false);
  modifierKeys(modifiers, false);
  XFlush(asDisplay(display_));
  return posted;
}

bool XTestInputEvents::typeText(std::string_view text) {
  std::vector<std::uint32_t> keysyms;
  for (char32_t c : codePoints(base::validUtf8(text))) {
    if (const std::uint32_t keysym = keysymForCodePoint(c); keysym != 0) keysyms.push_back(keysym);
  }
  std::lock_guard lock(mutex_);
  if (display_ == nullptr) return false;
  if (keysyms.empty()) return true;
  const std::vector<Stroke> strokes = strokesFor(keysyms);
  postTimedKeys([&] { postStrokes(strokes); });
  if (!spares_.empty()) {
    lastBinding_ = std::chrono::steady_clock::now();
    restoreWake_.notify_all();
  }
  return true;
}

std::optional<PressTarget> XTestInputEvents::targetAt(base::Point at) {
  std::lock_guard lock(mutex_);
  if (display_ == nullptr) return std::nullopt;
  return xPressTargetAt(asDisplay(display_), at);
}

std::optional<PressTarget> XTestInputEvents::keysTarget() {
  std::lock_guard lock(mutex_);
  if (display_ == nullptr) return std::nullopt;
  return xKeysTarget(asDisplay(display_));
}

bool XTestInputEvents::showsAny(const std::vector<std::uint64_t>& windows) {
  std::lock_guard lock(mutex_);
  if (display_ == nullptr || windows.empty()) return false;
  return xShowsAny(asDisplay(display_), windows);
}

void XTestInputEvents::hold() {
  std::lock_guard lock(mutex_);
  if (holds_++ > 0 || display_ == nullptr) return;
  XGrabServer(asDisplay(display_));
  // Answered once the grab is in force: until then the server may still serve another client.
  XSync(asDisplay(display_), False);
}

void XTestInputEvents::release() {
  std::lock_guard lock(mutex_);
  if (holds_ == 0 || --holds_ > 0 || display_ == nullptr) return;
  XUngrabServer(asDisplay(display_));
  XFlush(asDisplay(display_));
}

std::size_t XTestInputEvents::boundSpareKeycodes() {
  std::lock_guard lock(mutex_);
  return spares_.size();
}

void XTestInputEvents::restoreKeymap() {
  std::lock_guard lock(mutex_);
  restoreSpares();
}

void XTestInputEvents::restoreSpares() {
  if (spares_.empty() || display_ == nullptr) return;
  Display* display = asDisplay(display_);
  int per = 0;
  int minKeycode = 0;
  int maxKeycode = 0;
  XDisplayKeycodes(display, &minKeycode, &maxKeycode);
  KeySym* probe = XGetKeyboardMapping(display, static_cast<KeyCode>(minKeycode), 1, &per);
  if (probe != nullptr) XFree(probe);
  std::vector<KeySym> row(static_cast<std::size_t>(std::max(per, 1)), NoSymbol);
  for (const auto& [keysym, keycode] : spares_) {
    XChangeKeyboardMapping(display, keycode, std::max(per, 1), row.data(), 1);
  }
  spares_.clear();
  XFlush(display);
}

void XTestInputEvents::restoreLoop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (spares_.empty()) {
      restoreWake_.wait(lock);
      continue;
    }
    const auto due = lastBinding_ + kRestoreAfter;
    if (std::chrono::steady_clock::now() >= due) {
      restoreSpares();
      continue;
    }
    restoreWake_.wait_until(lock, due);
  }
}

}  // namespace kelvo::platform
