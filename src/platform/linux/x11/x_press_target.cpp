#include "platform/linux/x11/x_press_target.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

#include "platform/linux/x11/x_error_trap.hpp"
#include "platform/linux/x11/x_window_properties.hpp"

namespace kelvo::platform {
namespace {

// Window managers nest a client a few levels into its frame, and toolkits a few more; a deeper
// tree is not walked further.
constexpr int kMaxDepth = 32;
// Windows looked at in a frame for its client, when the press lands on the decorations.
constexpr std::size_t kMaxFrameWindows = 256;

// The client the window manager put in `frame` (the window carrying WM_STATE), searched breadth
// first; `frame` itself when none does (an unmanaged window, a frame without a client).
Window clientIn(Display* display, Window frame, Atom wmState) {
  std::deque<Window> queue{frame};
  for (std::size_t looked = 0; !queue.empty() && looked < kMaxFrameWindows; ++looked) {
    const Window window = queue.front();
    queue.pop_front();
    if (xHasProperty(display, window, wmState)) return window;
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) && children != nullptr) {
      queue.insert(queue.end(), children, children + count);
    }
    if (children != nullptr) XFree(children);
  }
  return frame;
}

}  // namespace

int xRootCoordinate(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int>(std::lround(std::clamp(v, -32768.0, 32767.0)));
}

std::optional<PressTarget> xPressTargetAt(Display* display, base::Point at) {
  XErrorTrap trap(display);
  const Window root = DefaultRootWindow(display);
  const int x = xRootCoordinate(at.x);
  const int y = xRootCoordinate(at.y);
  // From the root down, the child holding the point as the server finds it for events: mapped,
  // and with the point inside its bounding and input shapes.
  std::vector<Window> path;
  Window parent = root;
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    int inX = 0;
    int inY = 0;
    Window child = None;
    if (!XTranslateCoordinates(display, root, parent, x, y, &inX, &inY, &child)) break;
    if (child == None) break;
    path.push_back(child);
    parent = child;
  }
  if (path.empty()) return std::nullopt;

  const Atom wmState = XInternAtom(display, "WM_STATE", False);
  // The client on the way down when the point is in it, else the one its frame holds.
  const auto onPath = std::find_if(path.begin(), path.end(),
                                   [&](Window w) { return xHasProperty(display, w, wmState); });
  const Window topLevel = onPath != path.end() ? *onPath : clientIn(display, path.front(), wmState);
  PressTarget target{.window = path.back(), .topLevel = topLevel};
  target.pid = xWindowOwnerPid(display, path.back());
  target.topLevelPid = topLevel == path.back() ? target.pid : xWindowOwnerPid(display, topLevel);
  // A window that went meanwhile (no hold kept it) left its owner unknown: nothing more to do.
  (void)trap.failedAfterSync();
  return target;
}

}  // namespace kelvo::platform
