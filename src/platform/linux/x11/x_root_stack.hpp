#pragma once

#include <functional>
#include <list>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <X11/Xlib.h>

namespace kelvo::platform {

// A rectangle in root coordinates, in whole pixels.
struct XArea {
  int x = 0, y = 0, width = 0, height = 0;
  bool meets(const XArea& other) const {
    return x < other.x + other.width && other.x < x + width && y < other.y + other.height &&
           other.y < y + height;
  }
  friend bool operator==(const XArea&, const XArea&) = default;
};

// The root window's children bottom to top, each with its place and whether it is mapped, as a
// compositing manager keeps them: read once, then changed by the root's structure events alone,
// one by one, in the order the server sent them. So a window that came over another and left
// again between two reads of the tree is seen doing so.
//
// Used by one thread, on one connection that has asked for the root's SubstructureNotifyMask
// before load(). Asks the server only in load(), for a child reparented to the root, and for a
// child's class (once, and only where it decides something); errors of windows that went
// meanwhile are the caller's to trap.
class XRootStack {
 public:
  struct Child {
    Window id = None;
    XArea area;  // borders included
    int border = 0;
    bool mapped = false;  // a mapped child of the root is viewable
    // Whether it paints (InputOutput); none until asked. An InputOnly window covers nothing.
    std::optional<bool> paints;
  };

  XRootStack(Display* display, Window root) : display_(display), root_(root) {}

  // Reads the children afresh: the tree, then each child's attributes.
  void load();
  // Applies one of the root's structure events (event.xany.window is the root); others are
  // ignored, as are events a client sent (they tell nothing the server did).
  void apply(const XEvent& event);
  // The child `id`; null when it is not one.
  const Child* find(Window id) const;
  // The mapped children stacked above `child` that meet `area` and paint, each with its area,
  // leaving out those for which `passesOver` holds. A child whose class cannot be read (gone
  // meanwhile) paints.
  std::vector<std::pair<Window, XArea>> over(Window child, const XArea& area,
                                             const std::function<bool(Window)>& passesOver);

 private:
  using Stack = std::list<Child>;
  // Puts `child` on top, or replaces the one with its id where it is.
  void add(const Child& child);
  void remove(Window id);
  // Moves `id` just above `sibling`; None: to the bottom. An unknown sibling puts it on top,
  // where it covers the most.
  void restack(Window id, Window sibling);
  bool paints(Child& child);

  Display* display_;
  Window root_;
  Stack stack_;  // bottom to top
  std::unordered_map<Window, Stack::iterator> index_;
};

}  // namespace kelvo::platform
