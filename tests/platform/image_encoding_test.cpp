#include "platform/image_encoding.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <png.h>
#include <turbojpeg.h>

#include "platform/base64.hpp"
#include "platform/pixel_image.hpp"
#include "platform/screen_grabber.hpp"

namespace kelvo::platform {
namespace {

// A picture whose every pixel differs, with padding at the end of each row.
PixelImage gradient(int width, int height, PixelFormat format, std::size_t padding) {
  PixelImage image;
  image.width = width;
  image.height = height;
  image.format = format;
  image.stride = static_cast<std::size_t>(width) * bytesPerPixel(format) + padding;
  image.pixels.assign(image.stride * static_cast<std::size_t>(height), 0xEE);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.fill({x, y, 1, 1}, static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 13),
                 static_cast<std::uint8_t>(x + y));
    }
  }
  return image;
}

std::vector<std::uint8_t> decodePngRgb(const EncodedBytes& bytes, int& width, int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()));
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return rgb;
}

// Small pictures are one stripe; the tall ones are deflated in 5 and in 8 stripes, joined into
// one stream that must check out (Adler-32, CRCs) and give back every pixel.
TEST(EncodePng, RoundTripsEveryPixelOfBothLayouts) {
  for (const auto& [w, h] : {std::pair{37, 11}, {301, 700}, {97, 1100}})
    for (const PixelFormat format : {PixelFormat::bgrx, PixelFormat::rgb}) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
      const PixelImage source = gradient(w, h, format, 5);
      const auto encoded = encodePng(source);
      ASSERT_TRUE(encoded) << encoded.error();
      int width = 0;
      int height = 0;
      const auto rgb = decodePngRgb(*encoded, width, height);
      ASSERT_EQ(width, w);
      ASSERT_EQ(height, h);
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
          const std::uint32_t got = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
          ASSERT_EQ(got, source.rgbAt(x, y)) << "at " << x << "," << y;
        }
      }
    }
}

TEST(EncodeJpeg, KeepsSizeAndColourWithinJpegLoss) {
  for (const PixelFormat format : {PixelFormat::bgrx, PixelFormat::rgb}) {
    const PixelImage source = PixelImage::filled(64, 48, format, 200, 40, 90);
    const auto encoded = encodeJpeg(source, 90);
    ASSERT_TRUE(encoded) << encoded.error();
    tjhandle handle = tjInitDecompress();
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb(64 * 48 * 3);
    ASSERT_EQ(
        tjDecompress2(handle, encoded->data(), encoded->size(), rgb.data(), 64, 0, 48, TJPF_RGB, 0),
        0);
    int subsampling = 0;
    int colorspace = 0;
    tjDecompressHeader3(handle, encoded->data(), encoded->size(), &width, &height, &subsampling,
                        &colorspace);
    tjDestroy(handle);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    EXPECT_EQ(subsampling, TJSAMP_420);
    EXPECT_NEAR(rgb[0], 200, 4);
    EXPECT_NEAR(rgb[1], 40, 4);
    EXPECT_NEAR(rgb[2], 90, 4);
  }
}

// A picture borrowed from memory it does not own (the grabber's shared memory) encodes to the
// same bytes as its owned copy, padding at the row ends included.
TEST(Encoders, EncodeABorrowedPictureLikeItsCopy) {
  for (const PixelFormat format : {PixelFormat::bgrx, PixelFormat::rgb}) {
    PixelImage owned = gradient(301, 300, format, 12);
    std::vector<std::uint8_t> memory = owned.pixels;
    const PixelImage borrowed =
        PixelImage::borrowing(memory.data(), owned.width, owned.height, owned.stride, format);
    ASSERT_TRUE(borrowed.borrowed());
    EXPECT_EQ(borrowed.rgbAt(300, 299), owned.rgbAt(300, 299));
    const auto jpeg = encodeJpeg(owned, 80);
    const auto png = encodePng(owned);
    ASSERT_TRUE(jpeg && png);
    EXPECT_EQ(encodeJpeg(borrowed, 80).value(), *jpeg);
    EXPECT_EQ(encodePng(borrowed).value(), *png);
    EXPECT_EQ(scaled(borrowed, 100, 100).pixels, scaled(owned, 100, 100).pixels);
  }
}

TEST(Encoders, RefuseEmptyOrShortPictures) {
  PixelImage empty;
  EXPECT_FALSE(encodeJpeg(empty, 80));
  EXPECT_FALSE(encodePng(empty));
  PixelImage truncated = PixelImage::filled(10, 10, PixelFormat::bgrx, 1, 2, 3);
  truncated.pixels.resize(truncated.stride * 5);  // fewer rows than it claims
  EXPECT_FALSE(encodeJpeg(truncated, 80));
  EXPECT_FALSE(encodePng(truncated));
}

TEST(Scaled, AveragesWhatEachTargetPixelCovers) {
  // 4x2 -> 2x1: each target pixel averages a 2x2 block.
  PixelImage source = PixelImage::filled(4, 2, PixelFormat::bgrx, 0, 0, 0);
  source.fill({0, 0, 1, 1}, 200, 0, 0);
  source.fill({1, 0, 1, 1}, 100, 0, 0);
  source.fill({2, 0, 2, 2}, 0, 0, 255);
  const PixelImage half = scaled(source, 2, 1);
  ASSERT_EQ(half.width, 2);
  ASSERT_EQ(half.height, 1);
  EXPECT_EQ(half.rgbAt(0, 0), 0x4b0000u);  // (200 + 100 + 0 + 0) / 4 = 75
  EXPECT_EQ(half.rgbAt(1, 0), 0x0000ffu);

  // Uneven ratios keep a solid colour exact everywhere, edges included.
  const PixelImage solid =
      scaled(PixelImage::filled(1512, 982, PixelFormat::bgrx, 51, 102, 153), 1280, 831);
  EXPECT_EQ(solid.width, 1280);
  EXPECT_EQ(solid.height, 831);
  for (const auto& [x, y] : {std::pair{0, 0}, {1279, 830}, {640, 415}, {1279, 0}}) {
    EXPECT_EQ(solid.rgbAt(x, y), 0x336699u);
  }

  // Growing repeats pixels; a zero size gives one pixel, not an empty picture.
  const PixelImage grown = scaled(source, 8, 4);
  EXPECT_EQ(grown.rgbAt(0, 0), 0xc80000u);
  EXPECT_EQ(grown.rgbAt(7, 3), 0x0000ffu);
  EXPECT_EQ(scaled(source, 0, 0).width, 1);
}

TEST(BlankAreas, CoversWholePixelsOnTheScreenAndIgnoresTheRest) {
  const ScreenInfo screen{.x = 100, .y = 50, .width = 20, .height = 10, .scaleFactor = 2};
  for (const auto format : {PixelFormat::bgrx, PixelFormat::rgb}) {
    PixelImage image = PixelImage::filled(40, 20, format, 255, 255, 255);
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

TEST(Base64, EncodesWithPaddingAndNoLineBreaks) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},        {"f", "Zg=="},          {"fo", "Zm8="},
      {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00", 3), "//4A"}};
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(base64Encode({reinterpret_cast<const std::uint8_t*>(in.data()), in.size()}), out);
  }
  const std::vector<std::uint8_t> big(300, 0xAB);
  EXPECT_EQ(base64Encode(big).find('\n'), std::string::npos);
  EXPECT_EQ(base64Encode(big).size(), 400u);
}

}  // namespace
}  // namespace kelvo::platform
