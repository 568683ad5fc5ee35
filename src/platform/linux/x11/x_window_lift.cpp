#include "platform/linux/x11/x_window_lift.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>

#include "platform/linux/x11/x_error_trap.hpp"
#include "platform/linux/x11/x_image.hpp"

#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/shape.h>

namespace kelvo::platform {

namespace {

// Rectangles in root pixels.
struct Box {
  long left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return right <= left || bottom <= top; }
  long area() const { return empty() ? 0 : (right - left) * (bottom - top); }
  Box operator&(const Box& o) const {
    return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
            std::min(bottom, o.bottom)};
  }
  Box operator|(const Box& o) const {
    return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right),
            std::max(bottom, o.bottom)};
  }
};

// Where `window` is on the root and whether it is viewable: from `topLevels` when it is one of
// them, else asked.
std::optional<Box> placeOf(Display* display, Window window,
                           const std::vector<TopLevel>& topLevels) {
  const auto known = std::find_if(topLevels.begin(), topLevels.end(),
                                  [&](const TopLevel& top) { return top.id == window; });
  if (known != topLevels.end()) {
    if (!known->viewable) return std::nullopt;
    return Box{known->x, known->y, known->x + known->width, known->y + known->height};
  }
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) == 0 ||
      attributes.map_state != IsViewable) {
    return std::nullopt;
  }
  int rootX = 0;
  int rootY = 0;
  Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &rootX, &rootY, &child);
  return Box{rootX, rootY, rootX + attributes.width, rootY + attributes.height};
}

// The lifted window's shape in root pixels, clipped to `clip`; empty when it is not shown.
std::vector<Box> shapeOf(Display* display, Window window, const Box& clip,
                         const std::vector<TopLevel>& topLevels) {
  const auto place = placeOf(display, window, topLevels);
  if (!place) return {};
  const long rootX = place->left;
  const long rootY = place->top;
  std::vector<Box> boxes;
  int count = 0;
  int ordering = 0;
  XRectangle* rects = XShapeGetRectangles(display, window, ShapeBounding, &count, &ordering);
  if (rects == nullptr) {
    boxes.push_back(*place & clip);
  } else {
    for (int i = 0; i < count; ++i) {
      const long left = rootX + rects[i].x;
      const long top = rootY + rects[i].y;
      boxes.push_back(Box{left, top, left + rects[i].width, top + rects[i].height} & clip);
    }
    XFree(rects);
  }
  std::erase_if(boxes, [](const Box& b) { return b.empty(); });
  return boxes;
}

// Few boxes that cover `pieces` without reading much more than they hold: a shape cut from a
// drawing is many thin rows, read together; a frame along the screen's edges stays four strips.
std::vector<Box> readAreas(const std::vector<Box>& pieces) {
  struct Area {
    Box box;
    long covered = 0;
  };
  std::vector<Area> areas;
  for (const Box& piece : pieces) {
    bool merged = false;
    for (Area& area : areas) {
      const Box joined = area.box | piece;
      if (joined.area() <= 2 * (area.covered + piece.area()) + 4096) {
        area.box = joined;
        area.covered += piece.area();
        merged = true;
        break;
      }
    }
    if (!merged) areas.push_back({piece, piece.area()});
  }
  std::vector<Box> out;
  for (const Area& area : areas) out.push_back(area.box);
  return out;
}

// What the top-level windows other than `skipped` show in `area`, bottom to top; the bare root
// reads as black.
base::PixelImage composeArea(Display* display, const Box& area, const std::set<Window>& skipped,
                             const std::vector<TopLevel>& topLevels) {
  base::PixelImage patch = base::PixelImage::filled(static_cast<int>(area.right - area.left),
                                                    static_cast<int>(area.bottom - area.top),
                                                    base::PixelFormat::bgrx, 0, 0, 0);
  for (const TopLevel& top : topLevels) {  // bottom to top
    if (skipped.contains(top.id) || !top.viewable || !top.inputOutput) continue;
    const long x = top.x;
    const long y = top.y;
    const Box part = area & Box{x, y, x + top.width, y + top.height};
    if (part.empty()) continue;
    XImage* image =
        XGetImage(display, top.id, static_cast<int>(part.left - x), static_cast<int>(part.top - y),
                  static_cast<unsigned>(part.right - part.left),
                  static_cast<unsigned>(part.bottom - part.top), AllPlanes, ZPixmap);
    if (image == nullptr) continue;  // gone meanwhile
    const base::PixelImage pixels = toPixelImage(image);
    XDestroyImage(image);
    for (int row = 0; row < pixels.height; ++row) {
      std::memcpy(patch.row(static_cast<int>(part.top - area.top) + row) +
                      static_cast<std::size_t>(part.left - area.left) * 4,
                  pixels.row(row), static_cast<std::size_t>(pixels.width) * 4);
    }
  }
  return patch;
}

}  // namespace

std::vector<TopLevel> readTopLevels(Display* display) {
  XErrorTrap trap(display);  // any of these windows may vanish between two requests
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<TopLevel> topLevels;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
    return topLevels;
  }
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(display, children[i], &a) == 0) continue;
    topLevels.push_back(TopLevel{.id = children[i],
                                 .x = a.x + a.border_width,
                                 .y = a.y + a.border_width,
                                 .width = a.width,
                                 .height = a.height,
                                 .viewable = a.map_state == IsViewable,
                                 .inputOutput = a.c_class == InputOutput});
  }
  XFree(children);
  return topLevels;
}

bool keepWindowPictures(Display* display) {
  int eventBase = 0;
  int errorBase = 0;
  int major = 0;
  int minor = 2;
  if (!XCompositeQueryExtension(display, &eventBase, &errorBase) ||
      XCompositeQueryVersion(display, &major, &minor) == 0 || (major == 0 && minor < 2)) {
    return false;
  }
  XErrorTrap trap(display);
  XCompositeRedirectSubwindows(display, DefaultRootWindow(display), CompositeRedirectAutomatic);
  return !trap.failedAfterSync();
}

void liftWindows(Display* display, base::PixelImage& image, const ScreenInfo& screen,
                 const std::vector<std::uint64_t>& lifted, const std::vector<TopLevel>& topLevels,
                 bool picturesKept) {
  if (lifted.empty()) return;
  // X root pixels: this display's points at scale 1.
  const long originX = static_cast<long>(screen.x);
  const long originY = static_cast<long>(screen.y);
  const Box clip{originX, originY, originX + image.width, originY + image.height};
  XErrorTrap trap(display);  // any of these windows may vanish between two requests
  std::set<Window> skipped;
  std::vector<Box> pieces;
  for (const std::uint64_t id : lifted) {
    const auto window = static_cast<Window>(id);
    skipped.insert(window);
    const auto shape = shapeOf(display, window, clip, topLevels);
    pieces.insert(pieces.end(), shape.begin(), shape.end());
  }
  for (const Box& area : readAreas(pieces)) {
    const base::PixelImage patch =
        picturesKept ? composeArea(display, area, skipped, topLevels)
                     : base::PixelImage::filled(static_cast<int>(area.right - area.left),
                                                static_cast<int>(area.bottom - area.top),
                                                base::PixelFormat::bgrx, 0, 0, 0);
    for (const Box& piece : pieces) {
      const Box part = piece & area;
      if (part.empty()) continue;
      for (long y = part.top; y < part.bottom; ++y) {
        std::memcpy(image.row(static_cast<int>(y - originY)) +
                        static_cast<std::size_t>(part.left - originX) * 4,
                    patch.row(static_cast<int>(y - area.top)) +
                        static_cast<std::size_t>(part.left - area.left) * 4,
                    static_cast<std::size_t>(part.right - part.left) * 4);
      }
    }
  }
  trap.failedAfterSync();
}

}  // namespace kelvo::platform
