#include "platform/linux/x11/x_root_stack.hpp"

namespace kelvo::platform {
namespace {

// The child as its attributes tell it; none when it is gone.
std::optional<XRootStack::Child> read(Display* display, Window id) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, id, &attributes)) return std::nullopt;
  const int border = attributes.border_width;
  return XRootStack::Child{
      .id = id,
      .area = {attributes.x, attributes.y, attributes.width + 2 * border,
               attributes.height + 2 * border},
      .border = border,
      .mapped = attributes.map_state != IsUnmapped,
      .paints = attributes.c_class == InputOutput,
  };
}

XArea outer(int x, int y, int width, int height, int border) {
  return {x, y, width + 2 * border, height + 2 * border};
}

}  // namespace

void XRootStack::load() {
  stack_.clear();
  index_.clear();
  Window rootReturn = None;
  Window parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display_, root_, &rootReturn, &parent, &children, &count)) return;
  for (unsigned int i = 0; i < count; ++i) {
    if (const auto child = read(display_, children[i])) add(*child);
  }
  if (children != nullptr) XFree(children);
}

void XRootStack::apply(const XEvent& event) {
  if (event.xany.window != root_ || event.xany.send_event) return;
  switch (event.type) {
    case CreateNotify: {
      const XCreateWindowEvent& e = event.xcreatewindow;
      // Already there when the tree was read after it came.
      if (index_.contains(e.window)) return;
      add({.id = e.window,
           .area = outer(e.x, e.y, e.width, e.height, e.border_width),
           .border = e.border_width,
           .mapped = false,
           .paints = std::nullopt});
      return;
    }
    case DestroyNotify:
      remove(event.xdestroywindow.window);
      return;
    case MapNotify:
    case UnmapNotify: {
      const Window id = event.type == MapNotify ? event.xmap.window : event.xunmap.window;
      if (const auto found = index_.find(id); found != index_.end()) {
        found->second->mapped = event.type == MapNotify;
      }
      return;
    }
    case ConfigureNotify: {
      const XConfigureEvent& e = event.xconfigure;
      const auto found = index_.find(e.window);
      if (found == index_.end()) return;
      found->second->area = outer(e.x, e.y, e.width, e.height, e.border_width);
      found->second->border = e.border_width;
      restack(e.window, e.above);
      return;
    }
    case GravityNotify: {
      const XGravityEvent& e = event.xgravity;
      if (const auto found = index_.find(e.window); found != index_.end()) {
        found->second->area.x = e.x;
        found->second->area.y = e.y;
      }
      return;
    }
    case CirculateNotify: {
      const XCirculateEvent& e = event.xcirculate;
      const auto found = index_.find(e.window);
      if (found == index_.end()) return;
      stack_.splice(e.place == PlaceOnTop ? stack_.end() : stack_.begin(), stack_, found->second);
      return;
    }
    case ReparentNotify: {
      const XReparentEvent& e = event.xreparent;
      if (e.parent != root_) {
        remove(e.window);
      } else if (auto child = read(display_, e.window)) {
        add(*child);  // on top, as a window reparented in goes
      }
      return;
    }
    default:
      return;
  }
}

const XRootStack::Child* XRootStack::find(Window id) const {
  const auto found = index_.find(id);
  return found != index_.end() ? &*found->second : nullptr;
}

std::vector<std::pair<Window, XArea>> XRootStack::over(
    Window child, const XArea& area, const std::function<bool(Window)>& passesOver) {
  std::vector<std::pair<Window, XArea>> found;
  const auto at = index_.find(child);
  if (at == index_.end()) return found;
  for (auto above = std::next(at->second); above != stack_.end(); ++above) {
    if (!above->mapped || !above->area.meets(area) || passesOver(above->id)) continue;
    if (paints(*above)) found.emplace_back(above->id, above->area);
  }
  return found;
}

void XRootStack::add(const Child& child) {
  if (const auto found = index_.find(child.id); found != index_.end()) {
    *found->second = child;
    return;
  }
  index_[child.id] = stack_.insert(stack_.end(), child);
}

void XRootStack::remove(Window id) {
  const auto found = index_.find(id);
  if (found == index_.end()) return;
  stack_.erase(found->second);
  index_.erase(found);
}

void XRootStack::restack(Window id, Window sibling) {
  const auto moved = index_.at(id);
  auto to = stack_.begin();
  if (sibling != None) {
    const auto found = index_.find(sibling);
    to = found != index_.end() ? std::next(found->second) : stack_.end();
  }
  if (to != moved) stack_.splice(to, stack_, moved);
}

bool XRootStack::paints(Child& child) {
  if (!child.paints) {
    XWindowAttributes attributes{};
    // Gone since it was told mapped here: it was there, so it counts.
    child.paints =
        !XGetWindowAttributes(display_, child.id, &attributes) || attributes.c_class == InputOutput;
  }
  return *child.paints;
}

}  // namespace kelvo::platform
