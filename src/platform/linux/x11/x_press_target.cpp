#include "platform/linux/x11/x_press_target.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>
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

// The parent of `window`; none for the root or a window that went.
std::optional<Window> parentOf(Display* display, Window window) {
  Window root = None;
  Window parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return std::nullopt;
  if (children != nullptr) XFree(children);
  if (window == root || parent == None) return std::nullopt;
  return parent;
}

// Whether `window` is `ancestor` or lies inside it.
bool within(Display* display, Window window, Window ancestor) {
  std::optional<Window> at = window;
  for (int depth = 0; depth < kMaxDepth && at; ++depth) {
    if (*at == ancestor) return true;
    at = parentOf(display, *at);
  }
  return false;
}

// The application window holding `window`: the nearest one up the tree carrying WM_STATE, else
// the client inside the root's child holding it (a frame the focus was put on), else that child.
Window topLevelOf(Display* display, Window window, Atom wmState) {
  const Window root = DefaultRootWindow(display);
  Window child = window;
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    if (xHasProperty(display, child, wmState)) return child;
    const auto parent = parentOf(display, child);
    if (!parent) return window;
    if (*parent == root) return clientIn(display, child, wmState);
    child = *parent;
  }
  return window;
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

std::optional<PressTarget> xKeysTarget(Display* display) {
  // Neither request can fail; the search under the pointer sets a trap of its own (traps of one
  // connection do not nest).
  const Window root = DefaultRootWindow(display);
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  if (focus == None) return std::nullopt;  // keys are dropped
  Window pointerRoot = None;
  Window pointerChild = None;
  int x = 0;
  int y = 0;
  int inX = 0;
  int inY = 0;
  unsigned int mask = 0;
  std::optional<PressTarget> underPointer;
  if (XQueryPointer(display, root, &pointerRoot, &pointerChild, &x, &y, &inX, &inY, &mask)) {
    underPointer = xPressTargetAt(display, {static_cast<double>(x), static_cast<double>(y)});
  }
  if (focus == static_cast<Window>(PointerRoot) || focus == root) return underPointer;
  XErrorTrap trap(display);
  if (underPointer && within(display, underPointer->window, focus)) return underPointer;
  const Atom wmState = XInternAtom(display, "WM_STATE", False);
  const Window topLevel = topLevelOf(display, focus, wmState);
  PressTarget target{.window = focus, .topLevel = topLevel};
  target.pid = xWindowOwnerPid(display, focus);
  target.topLevelPid = topLevel == focus ? target.pid : xWindowOwnerPid(display, topLevel);
  // A focus window that went meanwhile leaves its owner unknown: nothing more to do.
  (void)trap.failedAfterSync();
  return target;
}

bool xShowsAny(Display* display, const std::vector<std::uint64_t>& windows) {
  XErrorTrap trap(display);
  bool shows = false;
  for (const std::uint64_t window : windows) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, static_cast<Window>(window), &attributes) != 0 &&
        attributes.map_state == IsViewable) {
      shows = true;
      break;
    }
  }
  (void)trap.failedAfterSync();
  return shows;
}

}  // namespace kelvo::platform
