#include "base/image_encoding.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <tuple>

#include <gtest/gtest.h>
#include <png.h>
#include <turbojpeg.h>

#include "base/base64.hpp"
#include "base/pixel_image.hpp"

namespace kelvo::base {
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

std::vector<std::uint8_t> decodeJpegRgb(const std::uint8_t* bytes, std::size_t size, int width,
                                        int height) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  tjhandle handle = tjInitDecompress();
  // A warning (a damaged stream: a restart marker out of place, data cut short) fails as well.
  EXPECT_EQ(tjDecompress2(handle, bytes, size, rgb.data(), width, 0, height, TJPF_RGB, 0), 0)
      << tjGetErrorStr2(handle);
  tjDestroy(handle);
  return rgb;
}

// A tall picture is encoded in stripes on several threads and joined into one stream: one start,
// one end, a restart marker between stripes (numbered 0, 1, 2, ...), and the same pixels as the
// picture encoded in one piece. Heights that are and are not whole MCU rows, both layouts.
TEST(EncodeJpeg, StripesJoinIntoOneStreamThatDecodesLikeOnePiece) {
  for (const auto& [w, h, stripes] : {std::tuple{301, 700, 5}, {97, 1100, 8}, {640, 256, 2}})
    for (const PixelFormat format : {PixelFormat::bgrx, PixelFormat::rgb}) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
      const PixelImage source = gradient(w, h, format, 5);
      const auto encoded = encodeJpeg(source, 80);
      ASSERT_TRUE(encoded) << encoded.error();
      const EncodedBytes& jpeg = *encoded;
      std::vector<int> restarts;
      int starts = 0;
      int ends = 0;
      for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] != 0xFF) continue;
        if (jpeg[i + 1] >= 0xD0 && jpeg[i + 1] <= 0xD7) restarts.push_back(jpeg[i + 1] - 0xD0);
        starts += jpeg[i + 1] == 0xD8 ? 1 : 0;
        ends += jpeg[i + 1] == 0xD9 ? 1 : 0;
      }
      EXPECT_EQ(starts, 1);
      EXPECT_EQ(ends, 1);
      ASSERT_EQ(restarts.size(), static_cast<std::size_t>(stripes - 1));
      for (std::size_t i = 0; i < restarts.size(); ++i) EXPECT_EQ(restarts[i], int(i % 8));

      tjhandle handle = tjInitCompress();
      unsigned char* whole = nullptr;
      unsigned long wholeSize = 0;
      ASSERT_EQ(tjCompress2(handle, source.data(), w, static_cast<int>(source.stride), h,
                            format == PixelFormat::rgb ? TJPF_RGB : TJPF_BGRX, &whole, &wholeSize,
                            TJSAMP_420, 80, TJFLAG_FASTDCT),
                0);
      tjDestroy(handle);
      const auto expected = decodeJpegRgb(whole, wholeSize, w, h);
      tjFree(whole);
      const auto got = decodeJpegRgb(jpeg.data(), jpeg.size(), w, h);
      ASSERT_EQ(got.size(), expected.size());
      for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i], expected[i]) << "at byte " << i << " of " << got.size();
      }
      // And within JPEG's loss of the source, on average over the picture.
      double error = 0;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const std::uint32_t want = source.rgbAt(x, y);
          const std::uint8_t* p = &got[(static_cast<std::size_t>(y) * w + x) * 3];
          error += std::abs(p[0] - int((want >> 16) & 0xFF)) +
                   std::abs(p[1] - int((want >> 8) & 0xFF)) + std::abs(p[2] - int(want & 0xFF));
        }
      }
      EXPECT_LT(error / (3.0 * w * h), 16.0);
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

// The format chosen gives the bytes of its encoder and names them.
TEST(Encoders, EncodeImageNamesWhatItMade) {
  const PixelImage source = gradient(40, 30, PixelFormat::bgrx, 3);
  const auto png = encodeImage(source, ImageFormat::png, 10);
  const auto jpeg = encodeImage(source, ImageFormat::jpeg, 10);
  ASSERT_TRUE(png && jpeg);
  EXPECT_EQ(png->mime, "image/png");
  EXPECT_EQ(png->bytes, encodePng(source).value());
  EXPECT_EQ(jpeg->mime, "image/jpeg");
  EXPECT_EQ(jpeg->bytes, encodeJpeg(source, 10).value());
  EXPECT_FALSE(encodeImage(PixelImage{}, ImageFormat::png, 80));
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
}  // namespace kelvo::base
