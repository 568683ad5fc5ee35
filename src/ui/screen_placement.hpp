#pragma once

#include <QSize>
#include <functional>
#include <vector>

class QWidget;

namespace kelvo {

namespace platform {
class AgentInputRecord;
class Workspace;
}  // namespace platform

// Where this program's own top-level windows sit: inside the available area of their screen (the
// screen less docks and panels), so that no control is ever out of the owner's reach, on any
// screen from 1024x600. Windows are placed by their frames, title bars included: before the
// window manager has framed a window, the frame of the program's last framed window stands for
// its frame, and before the first, the frame the window manager says it will give (see
// askFramesOf). Main thread only.

// From now on the window manager is asked through `workspace` for the frame of the program's
// first window before it is mapped, and whether the owner's own press on a window is held (a move
// meanwhile is the owner's drag), told from the presses the program posts for agents by `agents`
// (without it, no move is the owner's); nullptr stops that. Both must outlive the asking.
void askFramesOf(platform::Workspace* workspace,
                 const platform::AgentInputRecord* agents = nullptr);

// Moves `window` so that it is centred on the available area of its screen (the primary screen
// before it is shown), by the size its layout gives it. Call it before showing, so that it is
// mapped where it belongs, and again for content of another size that is a new question. A window
// given to keepOnScreen that the owner has dragged elsewhere since it was shown stays there.
void centreOnScreen(QWidget& window);

// Places `window`, before its first show, inside its screen's available area where its frame
// lies over none of `others` (the program's windows that show now; a window manager may put a new
// window at the same place as another, or every one at the area's corner): centred if that is
// clear of them, else beside one of them or in a corner of the area other than its top-left one,
// else where it covers the least of them.
void placeClearOf(QWidget& window, const std::vector<const QWidget*>& others);

// Called with the room on the screen before a window is fitted into it, for a window whose
// content can yield (rows that scroll, a least height that gives way on a small screen): it lowers
// the window's least size to fit the room. Qt never makes a window smaller than its least size.
using FitToRoom = std::function<void(QSize room)>;

// From now on `window` is fitted into the available area of its screen at each show and resize,
// each change of that area (another resolution, a panel added), each move to another screen and
// once the window manager has framed it: `fit` runs, then the window is made no larger than the
// room (never below its least size) and moved the least that brings its frame inside the area.
// The size it had before an area made it smaller (the owner's, or the program's first) comes back
// as far as a later area allows. A window the program has not placed is placed by the window
// manager, and moved inside once it is mapped. Every move the program did not make is fitted too
// but the owner's drag: a move while the owner's own press on the window or its frame is held
// (Workspace::ownerPressOn; never an agent's press, nor a button held elsewhere), after which the
// window is left where the owner puts it until the next of these. Until a window the program
// placed has shown where it was put, a move elsewhere that is not the owner's (the window
// manager's own placement, or its late answer to an earlier ask) takes it back there, a few times
// at most. The fitting lives as long as the window.
//
// A window whose content makes it taller or shorter once shown grows and shrinks downward, its top
// kept; with Growth::upward its bottom is kept instead, so that the buttons along it stay under the
// owner's pointer, and only the owner's own resizing sets the size it comes back to.
enum class Growth { downward, upward };
void keepOnScreen(QWidget& window, FitToRoom fit = {}, Growth growth = Growth::downward);

// Fits a window given to keepOnScreen again now, for content that asks for another size.
void fitOnScreen(QWidget& window);

}  // namespace kelvo
