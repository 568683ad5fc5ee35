// JPEG through TurboJPEG. A tall picture is encoded in stripes of whole MCU rows on several
// threads and the stripes joined into one baseline stream: a stripe encoded on its own starts
// with its DC predictions at zero and ends padded to a byte, exactly what a restart interval
// does, so the joined stream declares a restart interval of one stripe (DRI) and puts an RSTn
// marker between stripes. It decodes to the same pixels as the picture encoded in one piece.
#include "base/image_encoding.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include <turbojpeg.h>

#include "base/stripe_threads.hpp"

namespace kelvo::base {

namespace {

constexpr int kMcuRows = 16;  // 4:2:0 subsampling: an MCU is 16x16 pixels
// A stripe is at least this many MCU rows (a thread pays off), and there are at most so many.
constexpr int kMinStripeMcuRows = 8;
constexpr int kMaxStripes = 8;
constexpr std::uint8_t kMarker = 0xFF;
constexpr std::uint8_t kStartOfScan = 0xDA;
constexpr std::uint8_t kEndOfImage = 0xD9;
constexpr std::uint8_t kRestart0 = 0xD0;
constexpr std::uint8_t kDefineRestartInterval = 0xDD;

bool fitsTurboJpeg(const PixelImage& image) {
  return !image.empty() &&
         image.stride <= static_cast<std::size_t>(std::numeric_limits<int>::max()) &&
         image.byteCount() >= image.stride * static_cast<std::size_t>(image.height);
}

// Rows [first, first + rows) of the picture as a JPEG of their own.
Expected<EncodedBytes, std::string> encodeRows(const PixelImage& image, int first, int rows,
                                               int quality) {
  tjhandle handle = tjInitCompress();
  if (handle == nullptr) return Unexpected(std::string("cannot start the JPEG encoder"));
  const int format = image.format == PixelFormat::rgb ? TJPF_RGB : TJPF_BGRX;
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const std::uint8_t* data = image.data() + image.stride * static_cast<std::size_t>(first);
  const int rc = tjCompress2(handle, data, image.width, static_cast<int>(image.stride), rows,
                             format, &out, &size, TJSAMP_420, quality, TJFLAG_FASTDCT);
  Expected<EncodedBytes, std::string> result = Unexpected(std::string());
  if (rc != 0) {
    result = Unexpected(std::string(tjGetErrorStr2(handle)));
  } else {
    result = EncodedBytes(out, out + size);
  }
  tjFree(out);
  tjDestroy(handle);
  return result;
}

bool isStartOfFrame(std::uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Where a stripe's parts lie: its frame header, its scan header and its entropy-coded data
// (up to the end-of-image marker).
struct Layout {
  std::size_t frame = 0;
  std::size_t scan = 0;
  std::size_t data = 0;
  std::size_t dataEnd = 0;
};

std::optional<Layout> layoutOf(const EncodedBytes& jpeg) {
  Layout layout;
  std::size_t at = 2;  // after SOI
  while (at + 4 <= jpeg.size() && jpeg[at] == kMarker) {
    const std::uint8_t marker = jpeg[at + 1];
    const std::size_t length = (std::size_t{jpeg[at + 2]} << 8) | jpeg[at + 3];
    if (isStartOfFrame(marker)) layout.frame = at;
    if (marker == kStartOfScan) {
      layout.scan = at;
      layout.data = at + 2 + length;
      layout.dataEnd = jpeg.size() - 2;
      const bool ends =
          jpeg.size() >= 2 && jpeg[jpeg.size() - 2] == kMarker && jpeg.back() == kEndOfImage;
      if (layout.frame == 0 || layout.data > layout.dataEnd || !ends) return std::nullopt;
      return layout;
    }
    at += 2 + length;
  }
  return std::nullopt;
}

void putTwoBytes(EncodedBytes& out, std::size_t at, std::size_t value) {
  out[at] = static_cast<std::uint8_t>(value >> 8);
  out[at + 1] = static_cast<std::uint8_t>(value);
}

// One stream from the stripes: the first stripe's headers with the whole height and a restart
// interval of `interval` MCUs, then each stripe's data, RSTn between them.
Expected<EncodedBytes, std::string> joined(const std::vector<EncodedBytes>& stripes, int height,
                                           std::size_t interval) {
  std::vector<Layout> layouts;
  std::size_t total = 6 + 2;
  for (const EncodedBytes& stripe : stripes) {
    const auto layout = layoutOf(stripe);
    if (!layout) return Unexpected(std::string("JPEG encoding failed"));
    layouts.push_back(*layout);
    total += layout->dataEnd - layout->data + 2;
  }
  const EncodedBytes& first = stripes.front();
  const Layout& head = layouts.front();
  EncodedBytes out;
  out.reserve(head.data + total);
  out.insert(out.end(), first.begin(), first.begin() + static_cast<std::ptrdiff_t>(head.scan));
  putTwoBytes(out, head.frame + 5, static_cast<std::size_t>(height));  // length, precision, Y
  out.insert(out.end(), {kMarker, kDefineRestartInterval, 0, 4, 0, 0});
  putTwoBytes(out, out.size() - 2, interval);
  out.insert(out.end(), first.begin() + static_cast<std::ptrdiff_t>(head.scan),
             first.begin() + static_cast<std::ptrdiff_t>(head.data));
  for (std::size_t i = 0; i < stripes.size(); ++i) {
    if (i > 0) out.insert(out.end(), {kMarker, static_cast<std::uint8_t>(kRestart0 + (i - 1) % 8)});
    out.insert(out.end(), stripes[i].begin() + static_cast<std::ptrdiff_t>(layouts[i].data),
               stripes[i].begin() + static_cast<std::ptrdiff_t>(layouts[i].dataEnd));
  }
  out.insert(out.end(), {kMarker, kEndOfImage});
  return out;
}

}  // namespace

Expected<EncodedBytes, std::string> encodeJpeg(const PixelImage& image, std::int64_t quality) {
  if (!fitsTurboJpeg(image)) return Unexpected(std::string("nothing to encode"));
  const int q = static_cast<int>(std::clamp<std::int64_t>(quality, 1, 100));
  const int mcuRows = (image.height + kMcuRows - 1) / kMcuRows;
  const std::size_t mcuColumns = (static_cast<std::size_t>(image.width) + kMcuRows - 1) / kMcuRows;
  const int count = std::clamp(mcuRows / kMinStripeMcuRows, 1, kMaxStripes);
  // Every stripe but the last is the same number of MCU rows: the restart interval is one count.
  const int stripeMcuRows = (mcuRows + count - 1) / count;
  const std::size_t interval = mcuColumns * static_cast<std::size_t>(stripeMcuRows);
  if (count == 1 || interval > 0xFFFF) return encodeRows(image, 0, image.height, q);

  const int stripeRows = stripeMcuRows * kMcuRows;
  const auto stripeCount = static_cast<std::size_t>((image.height + stripeRows - 1) / stripeRows);
  std::vector<Expected<EncodedBytes, std::string>> parts(stripeCount, Unexpected(std::string()));
  runStripes(stripeCount, [&](std::size_t i) {
    const int first = static_cast<int>(i) * stripeRows;
    parts[i] = encodeRows(image, first, std::min(stripeRows, image.height - first), q);
  });
  std::vector<EncodedBytes> stripes;
  stripes.reserve(stripeCount);
  for (auto& part : parts) {
    if (!part) return Unexpected(part.error());
    stripes.push_back(std::move(*part));
  }
  return joined(stripes, image.height, interval);
}

Expected<EncodedImage, std::string> encodeImage(const PixelImage& image, ImageFormat format,
                                                std::int64_t quality) {
  const bool png = format == ImageFormat::png;
  auto encoded = png ? encodePng(image) : encodeJpeg(image, quality);
  if (!encoded) return Unexpected(std::move(encoded.error()));
  return EncodedImage{std::move(*encoded), png ? "image/png" : "image/jpeg"};
}

}  // namespace kelvo::base
