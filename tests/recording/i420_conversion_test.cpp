#include "recording/i420_conversion.hpp"

#include <array>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

struct Colour {
  std::uint8_t b, g, r;
  int y, u, v;  // BT.601, limited range
};

constexpr std::array<Colour, 6> kColours{{
    {0, 0, 0, 16, 128, 128},
    {255, 255, 255, 235, 128, 128},
    {0, 0, 255, 81, 90, 240},
    {0, 255, 0, 145, 54, 34},
    {255, 0, 0, 41, 240, 110},
    {40, 120, 200, 132, 81, 169},
}};

// A picture of 2×2 blocks of one colour each, taken in turn; its rows padded past the pixels.
// Widths and heights cover the vector loop (16 pixels at a time), its tail, an odd last column
// and an odd last row.
TEST(I420ConversionTest, EachBlockGetsItsColoursLumaAndChroma) {
  for (const auto& [width, rows] : {std::pair{2, 2}, {16, 2}, {37, 5}, {64, 4}, {45, 3}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(rows));
    const std::size_t stride = static_cast<std::size_t>(width) * 4 + 12;
    const auto colourAt = [&](int x, int y) {
      return kColours[static_cast<std::size_t>((x / 2) * 5 + (y / 2) * 2) % kColours.size()];
    };
    std::vector<std::uint8_t> picture(stride * static_cast<std::size_t>(rows), 0x5a);
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < width; ++x) {
        const Colour c = colourAt(x, y);
        std::uint8_t* p = &picture[static_cast<std::size_t>(y) * stride + 4 * x];
        p[0] = c.b;
        p[1] = c.g;
        p[2] = c.r;
        p[3] = 0xff;
      }
    }
    const int chromaWidth = (width + 1) / 2;
    const int chromaRows = (rows + 1) / 2;
    std::vector<std::uint8_t> y(static_cast<std::size_t>(width * rows));
    std::vector<std::uint8_t> u(static_cast<std::size_t>(chromaWidth * chromaRows));
    std::vector<std::uint8_t> v(u.size());
    convertBgrxToI420(
        picture.data(), stride, width, rows,
        {.y = y.data(), .u = u.data(), .v = v.data(), .yStride = width, .uvStride = chromaWidth});
    for (int row = 0; row < rows; ++row) {
      for (int x = 0; x < width; ++x) {
        EXPECT_LE(std::abs(y[static_cast<std::size_t>(row * width + x)] - colourAt(x, row).y), 2)
            << "luma at " << x << "," << row;
      }
    }
    for (int row = 0; row < chromaRows; ++row) {
      for (int x = 0; x < chromaWidth; ++x) {
        const Colour c = colourAt(2 * x, 2 * row);
        const auto at = static_cast<std::size_t>(row * chromaWidth + x);
        EXPECT_LE(std::abs(u[at] - c.u), 2) << "U at " << x << "," << row;
        EXPECT_LE(std::abs(v[at] - c.v), 2) << "V at " << x << "," << row;
      }
    }
  }
}

}  // namespace
}  // namespace kelvo
