#pragma once

class QWidget;

namespace kelvo {

// Where this program's own top-level windows sit: inside the available area of their screen (the
// screen less docks and panels), so that no control is ever out of the owner's reach. Positions
// are those of the window's frame once the window manager has framed it. Main thread only.

// Moves `window` so that it is centred on the available area of its screen (the primary screen
// before it is shown). Call it before showing, so that it is mapped where it belongs.
void centreOnScreen(QWidget& window);

// From now on, each time `window` is shown or changes size, moves it the least that brings its
// frame inside the available area; a window larger than the area keeps its top-left corner inside.
// A window that the owner moves is left where it is until its next show or resize.
void keepOnScreen(QWidget& window);

}  // namespace kelvo
