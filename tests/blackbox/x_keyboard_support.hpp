#pragma once

#include <optional>

namespace kelvo::testing {

// Presses and releases Control+Alt+Super+P on the display through XTest, as a keyboard would.
// False when the display cannot be opened.
bool pressPauseKey();
// Presses and releases the key of `keysym` (an X keysym such as XK_Return) through XTest.
bool pressKey(unsigned long keysym);
// The keycode the display maps `keysym` to (0 for none); none when the display cannot be opened.
std::optional<int> keycodeOf(unsigned long keysym);

}  // namespace kelvo::testing
