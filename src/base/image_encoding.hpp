#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/expected.hpp"
#include "base/pixel_image.hpp"

namespace kelvo::platform {

using EncodedBytes = std::vector<std::uint8_t>;

// JPEG through TurboJPEG: fast integer DCT, 4:2:0 chroma subsampling. `quality` is in percent;
// values outside 1...100 are clamped into it. Fails (with the library's message) on an empty
// picture or an encoder error.
Expected<EncodedBytes, std::string> encodeJpeg(const PixelImage& image, std::int64_t quality);

// PNG, 8-bit RGB, tuned for speed since a screenshot is wanted now: the "up" row filter and
// zlib level 1 (run-length matches), the rows deflated in stripes on up to 8 threads and joined
// into one stream (png_encoding.cpp). The same picture always gives the same bytes. Fails on an
// empty picture or an encoder error.
Expected<EncodedBytes, std::string> encodePng(const PixelImage& image);

}  // namespace kelvo::platform
