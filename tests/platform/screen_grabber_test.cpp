#include "platform/screen_grabber.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace kelvo::platform {
namespace {

TEST(BlankAreas, CoversWholePixelsOnTheScreenAndIgnoresTheRest) {
  const ScreenInfo screen{.x = 100, .y = 50, .width = 20, .height = 10, .scaleFactor = 2};
  for (const auto format : {base::PixelFormat::bgrx, base::PixelFormat::rgb}) {
    base::PixelImage image = base::PixelImage::filled(40, 20, format, 255, 255, 255);
    blankAreas(image, screen,
               {{101.3, 51.3, 1.0, 1.0},  // pixels 2.6..4.6 -> 2..4 inclusive
                {-1e300, -1e300, 1e300, 1e300},
                {std::nan(""), 0, 5, 5},
                {0, 0, 1e308, 50.7}});  // 0.7 point over the top: 1.4 pixels, widened to 2
    EXPECT_EQ(image.rgbAt(2, 2), 0u);
    EXPECT_EQ(image.rgbAt(4, 4), 0u);
    EXPECT_EQ(image.rgbAt(5, 5), 0xffffffu);
    EXPECT_EQ(image.rgbAt(1, 2), 0xffffffu);
    EXPECT_EQ(image.rgbAt(39, 0), 0u);
    EXPECT_EQ(image.rgbAt(39, 1), 0u);
    EXPECT_EQ(image.rgbAt(39, 2), 0xffffffu);
    EXPECT_EQ(image.rgbAt(5, 2), 0xffffffu) << "right of the small area";
  }
}

}  // namespace
}  // namespace kelvo::platform
