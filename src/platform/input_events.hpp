#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "base/geometry.hpp"

namespace kelvo::platform {

// Synthesised pointer, wheel and keyboard events, posted as if they came from the hardware.
//
// Every call posts at once and returns: true when the event was posted, false when it could not
// be (no display to post to). Values are never refused. Callable on any thread; events are
// posted in the order the calls are made.
class InputEvents {
 public:
  enum class Button { left, right, middle };

  // Modifier keys held down around a button or key event; a bit set.
  enum Modifier : std::uint32_t {
    control = 1U << 0U,
    shift = 1U << 1U,
    alt = 1U << 2U,
  };
  using Modifiers = std::uint32_t;

  using Point = base::Point;

  virtual ~InputEvents() = default;

  // The pointer moves to `to` with no button held.
  virtual bool movePointer(base::Point to) = 0;
  // The pointer moves to `to` while `button` is held: one step of a drag.
  virtual bool dragPointer(base::Point to, Button button) = 0;

  // `button` goes down (up) at `at`, with `modifiers` pressed just before (released just after).
  // `clickState` numbers the presses of one multi-click from 1; a display that recognises
  // double clicks by their timing ignores it.
  virtual bool pressButton(base::Point at, Button button, std::int64_t clickState,
                           Modifiers modifiers) = 0;
  virtual bool releaseButton(base::Point at, Button button, std::int64_t clickState,
                             Modifiers modifiers) = 0;

  // One turn of the wheels under the pointer, in pixels: positive `dy` scrolls up (the content
  // moves down), positive `dx` scrolls left.
  virtual bool scrollWheel(std::int32_t dy, std::int32_t dx) = 0;

  // The key that produces `keysym` (an X keysym value) goes down (up), with `modifiers` pressed
  // just before (released just after).
  virtual bool pressKey(std::uint32_t keysym, Modifiers modifiers) = 0;
  virtual bool releaseKey(std::uint32_t keysym, Modifiers modifiers) = 0;

  // Types `text` (UTF-8; ill-formed bytes count as U+FFFD) as key events, including characters
  // the keyboard map does not hold. An empty text posts nothing but counts as posted.
  virtual bool typeText(std::string_view text) = 0;

  // The display's time of a button press, as the windows receiving it see it (X server
  // milliseconds, QInputEvent::timestamp() under Qt).
  using PressTold = std::function<void(Button button, std::uint32_t time)>;
  // Where the time of each press posted from now on is told: on the posting thread, before
  // pressButton returns. A display that cannot tell it never calls `told`. Set it before
  // anything is posted.
  virtual void tellPressTimes(PressTold told) { (void)told; }

  // The display's time of a key press posted through this object, with the key's code on the
  // display (an X keycode: QKeyEvent::nativeScanCode() under Qt), for every key that goes down:
  // modifiers and the keys of typed text included.
  using KeyTold = std::function<void(std::uint32_t keycode, std::uint32_t time)>;
  // Where the time of each key press posted from now on is told, as tellPressTimes(): on the
  // posting thread, before the call that posted it returns; never, where the display cannot tell
  // this program's own key events from others' as they happen.
  virtual void tellKeyTimes(KeyTold told) { (void)told; }
};

}  // namespace kelvo::platform
