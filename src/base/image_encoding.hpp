#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "base/pixel_image.hpp"

namespace kelvo::base {

using EncodedBytes = std::vector<std::uint8_t>;

// JPEG through TurboJPEG: fast integer DCT, 4:2:0 chroma subsampling, baseline. A picture of
// at least 256 rows is encoded in stripes on up to 8 threads and joined into one stream with
// restart markers between the stripes (image_encoding.cpp); it decodes to the same pixels as the
// picture encoded in one piece. `quality` is in percent; values outside 1...100 are clamped into
// it. Fails (with the library's message) on an empty picture or an encoder error.
Expected<EncodedBytes, std::string> encodeJpeg(const PixelImage& image, std::int64_t quality);

// PNG, 8-bit RGB, tuned for speed and size since a screenshot is wanted now and sent over the
// network: the "up" row filter and zlib level 3, the rows deflated in stripes on up to 8 threads
// and joined into one stream (png_encoding.cpp). The same picture always gives the same bytes.
// Fails on an empty picture or an encoder error.
Expected<EncodedBytes, std::string> encodePng(const PixelImage& image);

// The formats a picture can be encoded in, named as requests name them.
enum class ImageFormat { jpeg, png };

constexpr auto rawValues(ImageFormat) {
  return std::to_array<std::string_view>({"jpeg", "png"});
}

struct EncodedImage {
  EncodedBytes bytes;
  std::string_view mime;  // "image/jpeg" or "image/png"
};

// The picture in `format` (encodeJpeg at `quality`, or encodePng, which ignores it), with the
// mime type of what was made.
Expected<EncodedImage, std::string> encodeImage(const PixelImage& image, ImageFormat format,
                                                std::int64_t quality);

}  // namespace kelvo::base
