#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace kelvo::testing {

// What the window manager says about the top-level windows of the display, through the EWMH
// root properties. Nothing (or empty) when the display cannot be opened.

// The process of the focused window (_NET_ACTIVE_WINDOW's _NET_WM_PID).
std::optional<pid_t> activeWindowPid();

// The process owning the window that has the X keyboard focus (XGetInputFocus, up to the first
// window with _NET_WM_PID): where a key press goes now, whatever the properties say.
std::optional<pid_t> inputFocusPid();

// The title (_NET_WM_NAME) of the window holding the X input focus, or of the nearest ancestor
// that has one; none when no titled window has the focus.
std::optional<std::string> inputFocusTitle();

// The managed window (_NET_CLIENT_LIST) that holds the X input focus or has it in a descendant.
std::optional<unsigned long> inputFocusWindow();

// The processes of the managed windows, bottom to top (_NET_CLIENT_LIST_STACKING).
std::vector<pid_t> stackingPids();

// One managed window (_NET_CLIENT_LIST) with its owner, title, place in root coordinates and
// whether it is a dialog (_NET_WM_WINDOW_TYPE_DIALOG, as the program's question panels are).
// The frame is the window with the window manager's decorations (_NET_FRAME_EXTENTS) around it.
struct ManagedWindow {
  unsigned long id = 0;
  pid_t pid = 0;
  std::string title;
  int x = 0, y = 0, width = 0, height = 0;
  bool dialog = false;
  int frameLeft = 0, frameTop = 0, frameRight = 0, frameBottom = 0;
};
std::vector<ManagedWindow> managedWindows();

// A managed window's frame, title bar included, in root coordinates (right and bottom past it).
struct WindowFrame {
  int left = 0, top = 0, right = 0, bottom = 0;
};
WindowFrame frameOf(const ManagedWindow& window);

// Asks the window manager to activate the managed window `id`, or the one titled `title`, as the
// owner's click on it would (_NET_ACTIVE_WINDOW from a pager). False when no such window is
// listed.
bool activateWindow(unsigned long id);
bool activateWindowTitled(const std::string& title);

// Asks the window manager to close the managed window `id`, as its close button does
// (_NET_CLOSE_WINDOW). False when the display cannot be opened.
bool closeWindow(unsigned long id);

// Asks for the managed window `id`'s client area to be at (x, y) in root coordinates, as another
// program may (a request the window manager carries out). False when the display cannot be
// opened.
bool moveWindow(unsigned long id, int x, int y);

// The processes a window of `program` waits for to show where it asked: `program`, the window
// manager (the owner of WM_S<n>) and the X server (KELVO_SESSION_X_PID, set by the desktop
// session), each where it can be named.
std::vector<pid_t> showingProcessesOf(pid_t program);

// Whether a compositing manager runs on the display's screen (it owns _NET_WM_CM_S<n>).
bool compositingManagerRunning();

// Returns once the window manager has handled every request made before the call (and the
// events those caused), by asking it for the frame extents of a window of our own and waiting
// for the answer. False on time-out.
bool syncWithWindowManager(std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace kelvo::testing
