#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/input_action.hpp"
#include "platform/task.hpp"

namespace kelvo {

// How the desktop is operated: synthesised mouse, wheel and keyboard events, and the pointer's
// location. Points are X root coordinates, passed on unchanged.
//
// An event that cannot be posted is skipped, and a click, typing or a chord stops at the first
// pair that cannot be posted; that is never reported. A pointer action at a point (a move, click,
// press, release, scroll, or a drag's press) is refused before any of its events where a press
// would reach a hidden application (hiddenAppActive) or this application's own window
// (kelvoUiProtected). The synchronous operations
// post on the caller's thread and return. drag() and type() run on the driver's own executor
// and suspend between their paced events; the caller awaits them, so one request's actions
// still run one after the other.
class InputDriving {
 public:
  using Point = InputAction::Point;
  using MouseButton = InputAction::MouseButton;
  using Modifier = InputAction::Modifier;
  // The connection a button is held down for: the one of the request that pressed it, none when
  // the request named none.
  using Holder = std::optional<std::string>;

  // Awaited between the paced steps of a drag (with the point the next movement reaches) and
  // of typing (with none), on the driver's executor; it ends the operation by throwing, and
  // its exception reaches the caller. An empty one checks nothing.
  using StepCheck = std::function<platform::Task<void>(std::optional<Point>)>;

  virtual ~InputDriving() = default;

  virtual void move(Point to) = 0;
  // `count` presses and releases back to back (a count below 1 is one click), each with the
  // modifiers held.
  virtual void click(Point at, MouseButton button, std::int64_t count,
                     std::vector<Modifier> modifiers) = 0;
  // The button stays down for `holder` until mouseUp(), a click, a drag or a release below lets
  // it go.
  virtual void mouseDown(Point at, MouseButton button, const Holder& holder) = 0;
  virtual void mouseUp(Point at, MouseButton button) = 0;
  // Press at `from`, movement spread over `durationMs`, release at `to`. `between` runs before
  // every movement after the first; when it throws, the button is released where the pointer
  // is. Cancelling the awaiting task shortens the pauses, skips the checks, and never leaves
  // the button down.
  virtual platform::Task<void> drag(Point from, Point to, MouseButton button,
                                    std::int64_t durationMs, StepCheck between) = 0;
  // A movement to `at`, then one wheel turn of dx and dy pixels (positive dy scrolls up).
  virtual void scroll(Point at, double dx, double dy) = 0;
  // The text as key events in chunks of user-perceived characters, paced; `between` runs before
  // every chunk after the first, and when it throws nothing more is typed.
  virtual platform::Task<void> type(std::string text, StepCheck between) = 0;
  // One chord: the modifier names ("cmd", "shift", "alt", "ctrl", "fn") and the last other
  // name, matched without regard to letter case.
  virtual void pressKeys(std::vector<std::string> names) = 0;
  // The pointer's location; (0, 0) when it cannot be read.
  virtual Point cursorPosition() = 0;

  // Lets go of the buttons mouseDown() left down, where the pointer is now: all of them, or
  // those held for the connection `connectionId`. Posts on the caller's thread; with nothing
  // held, posts nothing. No key is ever left down: a chord and typing let go of each key they
  // press.
  virtual void releaseHeld() = 0;
  virtual void releaseHeldFor(const std::string& connectionId) = 0;
};

}  // namespace kelvo
