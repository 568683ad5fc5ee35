#pragma once

#include <functional>
#include <optional>

#include <X11/Xlib.h>

namespace kelvo::platform {

// Where a top-level window's frame is on the screen, and whether every part of it shows.
struct XWindowView {
  Window frame = None;  // the root's child holding the window
  int x = 0, y = 0;
  int width = 0, height = 0;  // borders included
  bool whole = false;         // no other window is over any part of it
  friend bool operator==(const XWindowView&, const XWindowView&) = default;
};

// Asks the server now how `window` shows: none when it is gone or not viewable. A window over it
// is any viewable InputOutput child of the root stacked above its frame that meets the frame's
// rectangle, whatever its kind (managed, override-redirect, fullscreen), except those for which
// `passesOver` holds. A compositing manager paints through a window that is not in the tree, so
// the answer is the same with one and without. Errors of windows that go meanwhile are the
// caller's to trap.
std::optional<XWindowView> xWindowView(Display* display, Window window,
                                       const std::function<bool(Window)>& passesOver);

// Whether a root child that was mapped may have been over `view` while it was: it is gone or
// unmapped again now and met the frame's rectangle (a gone one may have met it).
bool xMayHaveCovered(Display* display, Window mapped, const XWindowView& view);

// Where a ConfigureNotify put a root child: its place (borders included) and the sibling it went
// in just above (None: the bottom).
struct XConfigured {
  Window window = None;
  Window above = None;
  int x = 0, y = 0, width = 0, height = 0;
};

// Whether a root child that the server told was moved, resized or restacked as `configured` may
// have been over `view` while there: that place met the frame's rectangle, it paints
// (InputOutput), and it is not there any more (gone, unmapped, or moved on since) or it went in
// over the frame (just above the frame, or above a window that is over it now). A window that a
// window manager restacked beneath the frame and left there was never over it.
bool xMayHaveCovered(Display* display, const XConfigured& configured, const XWindowView& view);

}  // namespace kelvo::platform
