#include "platform/screen_grabber.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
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

void blankAreas(base::PixelImage& image, const ScreenInfo& screen,
                const std::vector<base::Rect>& blanked) {
  const double scale =
      screen.scaleFactor > 0 && std::isfinite(screen.scaleFactor) ? screen.scaleFactor : 1.0;
  for (const base::Rect& r : blanked) {
    if (!(r.width > 0) || !(r.height > 0)) continue;
    const std::int64_t x0 = toPixel((r.x - screen.x) * scale, false);
    const std::int64_t y0 = toPixel((r.y - screen.y) * scale, false);
    const std::int64_t x1 = toPixel((r.x + r.width - screen.x) * scale, true);
    const std::int64_t y1 = toPixel((r.y + r.height - screen.y) * scale, true);
    // Black is zero bytes in every layout: whole row spans are cleared at once (a recording
    // paints out large windows on every frame).
    const std::int64_t left = std::clamp<std::int64_t>(x0, 0, image.width);
    const std::int64_t right = std::clamp<std::int64_t>(x1, 0, image.width);
    const std::int64_t top = std::clamp<std::int64_t>(y0, 0, image.height);
    const std::int64_t bottom = std::clamp<std::int64_t>(y1, 0, image.height);
    if (right <= left || bottom <= top) continue;
    const std::size_t bpp = base::bytesPerPixel(image.format);
    for (std::int64_t y = top; y < bottom; ++y) {
      std::memset(image.row(static_cast<int>(y)) + static_cast<std::size_t>(left) * bpp, 0,
                  static_cast<std::size_t>(right - left) * bpp);
    }
  }
}

}  // namespace kelvo::platform
