#include "platform/screen_grabber.hpp"

#include <cmath>
#include <limits>

namespace kelvo::platform {

namespace {

// A coordinate in pixels, saturated into the 64-bit range so that huge or non-finite values
// from a window list cannot overflow the conversion.
std::int64_t toPixel(double value, bool roundUp) {
  if (std::isnan(value)) return 0;
  const double rounded = roundUp ? std::ceil(value) : std::floor(value);
  constexpr double kLimit = 4.0e18;
  if (rounded >= kLimit) return static_cast<std::int64_t>(kLimit);
  if (rounded <= -kLimit) return -static_cast<std::int64_t>(kLimit);
  return static_cast<std::int64_t>(rounded);
}

}  // namespace

void blankAreas(PixelImage& image, const ScreenInfo& screen, const std::vector<Rect>& blanked) {
  const double scale =
      screen.scaleFactor > 0 && std::isfinite(screen.scaleFactor) ? screen.scaleFactor : 1.0;
  for (const Rect& r : blanked) {
    if (!(r.width > 0) || !(r.height > 0)) continue;
    const std::int64_t x0 = toPixel((r.x - screen.x) * scale, false);
    const std::int64_t y0 = toPixel((r.y - screen.y) * scale, false);
    const std::int64_t x1 = toPixel((r.x + r.width - screen.x) * scale, true);
    const std::int64_t y1 = toPixel((r.y + r.height - screen.y) * scale, true);
    if (x1 <= x0 || y1 <= y0) continue;
    // Both ends are within ±4e18, so the differences cannot overflow.
    image.fill({x0, y0, x1 - x0, y1 - y0}, 0, 0, 0);
  }
}

}  // namespace kelvo::platform
