#pragma once

namespace kelvo::testing {

// Presses and releases Control+Alt+Super+P on the display through XTest, as a keyboard would.
// False when the display cannot be opened.
bool pressPauseKey();
// Presses and releases the key of `keysym` (an X keysym such as XK_Return) through XTest.
bool pressKey(unsigned long keysym);

}  // namespace kelvo::testing
