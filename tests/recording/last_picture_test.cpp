// The kept last picture tells the rows that changed, ignores the bytes past each row's pixels,
// and after keeping a picture's changed rows holds the whole picture.
#include "recording/last_picture.hpp"

#include <algorithm>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

using base::PixelFormat;
using base::PixelImage;

// A 6x5 picture with rows 8 pixels apart whose padding holds `padding`.
PixelImage padded(std::uint8_t padding) {
  PixelImage picture;
  picture.width = 6;
  picture.height = 5;
  picture.stride = 8 * 4;
  picture.pixels.assign(picture.stride * 5, padding);
  for (int y = 0; y < 5; ++y) std::fill_n(picture.row(y), 6 * 4, 0);
  picture.fill({0, 0, 6, 5}, 10, 20, 30);
  return picture;
}

TEST(LastPictureTest, TellsTheRowsThatChanged) {
  struct Case {
    const char* what;
    PixelImage next;
    std::optional<RowSpan> expected;
  };
  auto changedAt = [](std::initializer_list<std::pair<int, int>> pixels) {
    auto picture = padded(0);
    for (const auto& [x, y] : pixels) picture.fill({x, y, 1, 1}, 0, 0, 0);
    return picture;
  };
  const Case cases[] = {
      {"the same pixels, other padding", padded(0xee), std::nullopt},
      {"the first pixel", changedAt({{0, 0}}), RowSpan{0, 1}},
      {"the last pixel", changedAt({{5, 4}}), RowSpan{4, 5}},
      {"a middle row", changedAt({{3, 2}}), RowSpan{2, 3}},
      {"two rows apart", changedAt({{5, 1}, {0, 3}}), RowSpan{1, 4}},
      {"another size", PixelImage::filled(6, 4, PixelFormat::bgrx, 10, 20, 30), RowSpan{0, 4}},
      {"another format", PixelImage::filled(6, 5, PixelFormat::rgb, 10, 20, 30), RowSpan{0, 5}},
  };
  for (const auto& c : cases) {
    LastPicture last;
    EXPECT_EQ(last.changedRows(c.next), (RowSpan{0, c.next.height})) << "nothing kept yet";
    last.keep(padded(0), {0, 5});
    EXPECT_EQ(last.changedRows(c.next), c.expected) << c.what;
    // With its changed rows kept, the picture is the kept one.
    if (c.expected) last.keep(c.next, *c.expected);
    EXPECT_EQ(last.changedRows(c.next), std::nullopt) << c.what;
    EXPECT_EQ(last.changedRows(padded(0)).has_value(), c.expected.has_value()) << c.what;
  }
}

}  // namespace
}  // namespace kelvo
