#pragma once

namespace kelvo::testing {

// Presses and releases Control+Alt+Super+P on the display through XTest, as a keyboard would.
// False when the display cannot be opened.
bool pressPauseKey();

}  // namespace kelvo::testing
