#pragma once

#include <QSize>
#include <functional>

class QWidget;

namespace kelvo {

// Where this program's own top-level windows sit: inside the available area of their screen (the
// screen less docks and panels), so that no control is ever out of the owner's reach, on any
// screen from 1024x600. Positions are those of the window's frame once the window manager has
// framed it; before that, the frame of the program's last framed window stands for it. Main
// thread only.

// Moves `window` so that it is centred on the available area of its screen (the primary screen
// before it is shown). Call it before showing, so that it is mapped where it belongs.
void centreOnScreen(QWidget& window);

// Called with the room on the screen before a window is fitted into it, for a window whose
// content can yield (rows that scroll, a least height that gives way on a small screen): it lowers
// the window's least size to fit the room. Qt never makes a window smaller than its least size.
using FitToRoom = std::function<void(QSize room)>;

// From now on `window` is fitted into the available area of its screen at each show and resize,
// each change of that area (another resolution, a panel added), each move to another screen and
// once the window manager has framed it: `fit` runs, then the window is made no larger than the
// room (never below its least size) and moved the least that brings its frame inside the area.
// The size it had before an area made it smaller (the owner's, or the program's first) comes back
// as far as a later area allows. A window that the owner moves is left where it is until the next
// of these. The fitting lives as long as the window.
void keepOnScreen(QWidget& window, FitToRoom fit = {});

// Fits a window given to keepOnScreen again now, for content that asks for another size.
void fitOnScreen(QWidget& window);

}  // namespace kelvo
