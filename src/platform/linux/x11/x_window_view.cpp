#include "platform/linux/x11/x_window_view.hpp"

#include <algorithm>
#include <vector>

namespace kelvo::platform {
namespace {

// Window managers put each client in a frame of their own, a few levels at most.
constexpr int kMaxDepth = 8;

std::vector<Window> childrenOf(Display* display, Window window, Window* parent) {
  Window rootReturn = None;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<Window> result;
  if (!XQueryTree(display, window, &rootReturn, parent, &children, &count)) {
    *parent = None;
    return result;
  }
  if (children != nullptr) {
    result.assign(children, children + count);
    XFree(children);
  }
  return result;
}

bool meets(const XWindowAttributes& a, const XWindowView& view) {
  const int right = a.x + a.width + 2 * a.border_width;
  const int bottom = a.y + a.height + 2 * a.border_width;
  return a.x < view.x + view.width && view.x < right && a.y < view.y + view.height &&
         view.y < bottom;
}

}  // namespace

std::optional<XWindowView> xWindowView(Display* display, Window window,
                                       const std::function<bool(Window)>& passesOver) {
  const Window root = DefaultRootWindow(display);
  XWindowAttributes own{};
  if (!XGetWindowAttributes(display, window, &own) || own.map_state != IsViewable) {
    return std::nullopt;
  }
  XWindowView view;
  view.frame = window;
  for (int depth = 0;; ++depth) {
    Window parent = None;
    (void)childrenOf(display, view.frame, &parent);
    if (parent == root) break;
    if (parent == None || depth == kMaxDepth) return std::nullopt;
    view.frame = parent;
  }
  XWindowAttributes frame{};
  if (!XGetWindowAttributes(display, view.frame, &frame) || frame.map_state != IsViewable) {
    return std::nullopt;
  }
  view.x = frame.x;
  view.y = frame.y;
  view.width = frame.width + 2 * frame.border_width;
  view.height = frame.height + 2 * frame.border_width;

  Window parent = None;
  const auto stacking = childrenOf(display, root, &parent);  // bottom to top
  bool above = false;
  view.whole = true;
  for (const Window child : stacking) {
    if (child == view.frame) {
      above = true;
      continue;
    }
    if (!above || passesOver(child)) continue;
    XWindowAttributes other{};
    if (!XGetWindowAttributes(display, child, &other)) continue;  // gone meanwhile
    if (other.c_class != InputOutput || other.map_state != IsViewable) continue;
    if (meets(other, view)) {
      view.whole = false;
      break;
    }
  }
  // The frame left the tree between the two reads: nothing is known.
  if (!above) return std::nullopt;
  return view;
}

bool xMayHaveCovered(Display* display, Window mapped, const XWindowView& view) {
  if (mapped == view.frame) return false;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, mapped, &attributes)) return true;
  return attributes.map_state != IsViewable && attributes.c_class == InputOutput &&
         meets(attributes, view);
}

bool xMayHaveCovered(Display* display, const XConfigured& c, const XWindowView& view) {
  if (c.window == view.frame) return false;
  if (!(c.x < view.x + view.width && view.x < c.x + c.width && c.y < view.y + view.height &&
        view.y < c.y + c.height)) {
    return false;
  }
  XWindowAttributes now{};
  if (!XGetWindowAttributes(display, c.window, &now)) return true;
  if (now.c_class != InputOutput) return false;
  const int b = 2 * now.border_width;
  if (now.map_state != IsViewable || now.x != c.x || now.y != c.y || now.width + b != c.width ||
      now.height + b != c.height) {
    return true;
  }
  if (c.above == None) return false;
  if (c.above == view.frame) return true;
  Window parent = None;
  const auto stacking = childrenOf(display, DefaultRootWindow(display), &parent);  // bottom to top
  const auto frame = std::find(stacking.begin(), stacking.end(), view.frame);
  return frame != stacking.end() && std::find(frame, stacking.end(), c.above) != stacking.end();
}

}  // namespace kelvo::platform
