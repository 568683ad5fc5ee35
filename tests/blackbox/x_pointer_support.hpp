#pragma once

namespace kelvo::testing {

// Moves the pointer to (x, y) in root coordinates and clicks the left button there through XTest,
// as a mouse would. False when the display cannot be opened.
bool clickAt(int x, int y);
// The same with the right button (a tray icon's menu).
bool rightClickAt(int x, int y);
// Moves the pointer to (x, y) in root coordinates through XTest, pressing nothing.
bool movePointerTo(int x, int y);
// Clicks the left button where the pointer rests, without moving it.
bool clickHere();
// Whether no pointer button is down now. False when the display cannot be opened.
bool pointerButtonsUp();
// Moves the pointer to (x, y) and presses the left button there, leaving it down, as a hand that
// starts a drag does; releaseButton lets it go where the pointer is then.
bool pressAt(int x, int y);
bool releaseButton();

}  // namespace kelvo::testing
