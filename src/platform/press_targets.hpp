#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/geometry.hpp"

namespace kelvo::platform {

// The window a pointer press at a point goes to, as the display server delivers it: the deepest
// viewable window under the point whose input region (and shape) holds the point, whatever the
// window frames lying over it. A window that lets clicks through where it is drawn (a shaped
// clock, an overlay with an empty input region, a compositor's shadow margin) is not it.
struct PressTarget {
  std::uint64_t window = 0;  // that window
  std::int32_t pid = 0;      // its owner process; 0 when unknown
  // The application window holding it: the client inside the window manager's frame, or the
  // unmanaged top-level window itself (a menu, a tooltip).
  std::uint64_t topLevel = 0;
  std::int32_t topLevelPid = 0;  // its owner process; 0 when unknown
  friend bool operator==(const PressTarget&, const PressTarget&) = default;
};

// Where presses go, asked of the display server on the connection that posts this program's
// synthesised input (the backend's InputEvents), and a hold of the display around a check and the
// press it allows. Owners are read as the window list reads them: the server's account of the
// client that made the window (XRes), never a property a client can write. Callable on any
// thread.
class PressTargets {
 public:
  virtual ~PressTargets() = default;

  // Where a press at `at` goes now; none on the bare desktop (the root window) or when the display
  // cannot be asked.
  virtual std::optional<PressTarget> targetAt(base::Point at) = 0;

  // Where a key pressed now goes, as the display delivers keys: to the window under the pointer
  // when that lies inside the window with the input focus (or the focus follows the pointer),
  // else to the focus window itself; none when keys go nowhere or the display cannot be asked. A
  // keyboard grab is not told here: a client's pop-up takes the keys while it shows (showsAny).
  virtual std::optional<PressTarget> keysTarget() = 0;
  // Whether any of `windows` is mapped and viewable now, as the display tells: a pop-up among
  // them holds the keyboard and the pointer. Waits for no other client.
  virtual bool showsAny(const std::vector<std::uint64_t>& windows) = 0;

  // While held, the display serves no other client: no window maps, unmaps, moves, restacks or
  // changes its input region, while the events posted through the backend's InputEvents are still
  // delivered at once. Holds nest; the display is let go when the outermost one is released.
  // Hold briefly, and make no call meanwhile that waits for another client of the display (the
  // window list, the accessibility bus, the interface's thread): it would wait for ever.
  virtual void hold() = 0;
  virtual void release() = 0;
};

}  // namespace kelvo::platform
