#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/press_targets.hpp"

#include <X11/Xlib.h>

namespace kelvo::platform {

// A root coordinate as the server takes it: rounded, and put at the edge of X's 16 bits when
// beyond them (0 for a value that is not a number).
int xRootCoordinate(double v);

// Where a press at `at` goes on `display` (PressTargets::targetAt): the server's own search for
// the child under a point, which honours bounding and input shapes, walked down from the root.
// Windows that vanish meanwhile end the search where it got to.
std::optional<PressTarget> xPressTargetAt(Display* display, base::Point at);

// Where a key pressed now goes on `display` (PressTargets::keysTarget): the input focus, or the
// window under the pointer where the focus holds it or follows the pointer.
std::optional<PressTarget> xKeysTarget(Display* display);

// Whether any of `windows` is viewable now (PressTargets::showsAny); windows that are gone are not.
bool xShowsAny(Display* display, const std::vector<std::uint64_t>& windows);

}  // namespace kelvo::platform
