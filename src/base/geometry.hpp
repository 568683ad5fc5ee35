#pragma once

// Points, sizes and rectangles in screen points: X root coordinates, origin at the top left,
// y growing downward. Wire models keep their own types (they carry their coding); pictures
// count whole pixels (`PixelRect`).

namespace kelvo::base {

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  // Minimum edges inside, maximum edges outside.
  bool contains(double px, double py) const {
    return px >= x && py >= y && px < x + width && py < y + height;
  }
  bool contains(Point p) const { return contains(p.x, p.y); }
  // Whether the two share any area.
  bool meets(const Rect& other) const {
    return x < other.x + other.width && other.x < x + width && y < other.y + other.height &&
           other.y < y + height;
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace kelvo::base
