// PNG written here rather than through libpng: the rows are filtered and deflated in stripes on
// several threads, and the stripes joined into one zlib stream. Each stripe but the last ends
// with a sync flush (byte-aligned, not final), so the raw deflate streams simply follow one
// another; the stream's Adler-32 is combined from the stripes' own.
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include <zlib.h>

#include "base/image_encoding.hpp"
#include "base/stripe_threads.hpp"

namespace kelvo::base {
namespace {

// A stripe is at least this many rows (a thread pays off), and there are at most so many.
constexpr int kMinStripeRows = 128;
constexpr int kMaxStripes = 8;
// Chosen by measurement on busy screens (terminals full of text, GTK widgets) at 1920x1080 and
// 2560x1600, CPU of all stripes: the "up" filter with zlib level 3 gives 0.9x the bytes of a
// libpng-based screenshot tool's file. Level 1 with run-length matches costs as much CPU for 2.2x
// the bytes; level 6 saves another 17-25% for 1.7-2.1x the CPU; choosing a filter per row by the
// least sum of absolute differences (all five, or "sub" against "up") or Paeth alone saves at
// most 1.2%, for 1.4-5x the CPU. docs/performance.md has the table.
constexpr int kLevel = 3;
constexpr int kStrategy = Z_DEFAULT_STRATEGY;
constexpr std::uint8_t kFilterUp = 2;
constexpr std::size_t kMaxChunk = 0x7FFFFFFF;

// One stripe's rows [first, end) filtered and deflated.
struct Stripe {
  int first = 0;
  int end = 0;
  EncodedBytes deflated;
  uLong adler = 1;  // Adler-32 of the filtered rows, as zlib starts it
  uLong length = 0;
  bool ok = false;
};

void toRgb(const PixelImage& image, int y, std::uint8_t* out) {
  const std::uint8_t* in = image.row(y);
  const auto width = static_cast<std::size_t>(image.width);
  if (image.format == PixelFormat::rgb) {
    std::memcpy(out, in, width * 3);
    return;
  }
  for (std::size_t x = 0; x < width; ++x, in += 4, out += 3) {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
  }
}

// Deflates what `z` holds as input with `flush`, growing `out` as needed; false on a zlib error.
bool pump(z_stream& z, EncodedBytes& out, std::size_t& used, int flush) {
  for (;;) {
    if (used == out.size()) out.resize(std::max<std::size_t>(out.size() * 2, 4096));
    z.next_out = out.data() + used;
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - used, 1u << 30));
    const uInt before = z.avail_out;
    const int rc = deflate(&z, flush);
    used += before - z.avail_out;
    if (rc == Z_STREAM_ERROR) return false;
    if (flush == Z_FINISH ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) {
      return true;
    }
  }
}

void deflateStripe(const PixelImage& image, Stripe& stripe, bool last) {
  z_stream z{};
  if (deflateInit2(&z, kLevel, Z_DEFLATED, -15, 8, kStrategy) != Z_OK) return;
  const auto rowBytes = static_cast<std::size_t>(image.width) * 3;
  std::vector<std::uint8_t> previous(rowBytes, 0);
  std::vector<std::uint8_t> current(rowBytes);
  std::vector<std::uint8_t> line(rowBytes + 1);
  line[0] = kFilterUp;
  if (stripe.first > 0) toRgb(image, stripe.first - 1, previous.data());
  stripe.deflated.resize(rowBytes * static_cast<std::size_t>(stripe.end - stripe.first) / 8 + 64);
  std::size_t used = 0;
  bool ok = true;
  for (int y = stripe.first; y < stripe.end && ok; ++y) {
    toRgb(image, y, current.data());
    for (std::size_t i = 0; i < rowBytes; ++i) {
      line[i + 1] = static_cast<std::uint8_t>(current[i] - previous[i]);
    }
    stripe.adler = adler32(stripe.adler, line.data(), static_cast<uInt>(line.size()));
    stripe.length += line.size();
    z.next_in = line.data();
    z.avail_in = static_cast<uInt>(line.size());
    const int flush = y + 1 < stripe.end ? Z_NO_FLUSH : (last ? Z_FINISH : Z_SYNC_FLUSH);
    ok = pump(z, stripe.deflated, used, flush);
    previous.swap(current);
  }
  deflateEnd(&z);
  stripe.deflated.resize(used);
  stripe.ok = ok;
}

void putBigEndian(EncodedBytes& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 24));
  out.push_back(static_cast<std::uint8_t>(value >> 16));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

// Appends the chunk's length and type; endChunk() then adds the CRC over type and data.
std::size_t beginChunk(EncodedBytes& out, const char* type, std::size_t length) {
  putBigEndian(out, static_cast<std::uint32_t>(length));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  return start;
}

void endChunk(EncodedBytes& out, std::size_t start) {
  const std::size_t length = out.size() - start;
  putBigEndian(
      out, static_cast<std::uint32_t>(crc32_z(crc32(0, nullptr, 0), out.data() + start, length)));
}

}  // namespace

Expected<EncodedBytes, std::string> encodePng(const PixelImage& image) {
  if (image.empty() ||
      image.stride < static_cast<std::size_t>(image.width) * bytesPerPixel(image.format) ||
      image.byteCount() < image.stride * static_cast<std::size_t>(image.height)) {
    return Unexpected(std::string("nothing to encode"));
  }
  if (static_cast<std::size_t>(image.width) * 3 + 1 > std::numeric_limits<uInt>::max()) {
    return Unexpected(std::string("picture too large for PNG"));
  }
  const int count = std::clamp(image.height / kMinStripeRows, 1, kMaxStripes);
  std::vector<Stripe> stripes(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const std::int64_t height = image.height;
    stripes[static_cast<std::size_t>(i)].first = static_cast<int>(height * i / count);
    stripes[static_cast<std::size_t>(i)].end = static_cast<int>(height * (i + 1) / count);
  }
  runStripes(stripes.size(),
             [&](std::size_t i) { deflateStripe(image, stripes[i], i + 1 == stripes.size()); });

  std::size_t deflated = 0;
  uLong adler = 1;
  for (const Stripe& stripe : stripes) {
    if (!stripe.ok) return Unexpected(std::string("PNG encoding failed"));
    deflated += stripe.deflated.size();
    adler = adler32_combine(adler, stripe.adler, static_cast<z_off_t>(stripe.length));
  }
  const std::size_t idatLength = 2 + deflated + 4;
  if (idatLength > kMaxChunk) return Unexpected(std::string("picture too large for PNG"));

  EncodedBytes out;
  out.reserve(8 + 25 + 12 + idatLength + 12);
  constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  out.insert(out.end(), kSignature.begin(), kSignature.end());
  std::size_t chunk = beginChunk(out, "IHDR", 13);
  putBigEndian(out, static_cast<std::uint32_t>(image.width));
  putBigEndian(out, static_cast<std::uint32_t>(image.height));
  // 8 bits per sample, RGB, deflate, adaptive filtering, no interlace.
  out.insert(out.end(), {8, 2, 0, 0, 0});
  endChunk(out, chunk);
  chunk = beginChunk(out, "IDAT", idatLength);
  out.insert(out.end(), {0x78, 0x5E});  // deflate, 32 KiB window, a fast level; header check
  for (const Stripe& stripe : stripes) {
    out.insert(out.end(), stripe.deflated.begin(), stripe.deflated.end());
  }
  putBigEndian(out, static_cast<std::uint32_t>(adler));
  endChunk(out, chunk);
  chunk = beginChunk(out, "IEND", 0);
  endChunk(out, chunk);
  return out;
}

}  // namespace kelvo::base
