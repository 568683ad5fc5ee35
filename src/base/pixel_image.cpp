#include "base/pixel_image.hpp"

#include <algorithm>
#include <cstring>

namespace kelvo::base {

std::size_t bytesPerPixel(PixelFormat format) {
  return format == PixelFormat::rgb ? 3 : 4;
}

namespace {

struct Channels {
  int red;
  int green;
  int blue;
};

Channels channelOffsets(PixelFormat format) {
  return format == PixelFormat::rgb ? Channels{0, 1, 2} : Channels{2, 1, 0};
}

// One axis of an area-average downscale: for every target index, the source span it covers in
// 1/256 steps of a source pixel, as first pixel, last pixel and the weights of both ends.
struct Span {
  int first = 0;
  int last = 0;
  std::uint32_t firstWeight = 0;  // weight of `first`, 1..256
  std::uint32_t lastWeight = 0;   // weight of `last` when last > first, 1..256
};

std::vector<Span> spans(int source, int target) {
  std::vector<Span> out(static_cast<std::size_t>(target));
  // Positions in 1/256 of a source pixel; 64-bit so that 2^31 pixel sizes cannot overflow.
  const std::int64_t total = static_cast<std::int64_t>(source) * 256;
  for (int i = 0; i < target; ++i) {
    const std::int64_t begin = total * i / target;
    const std::int64_t end = total * (i + 1) / target;
    Span& s = out[static_cast<std::size_t>(i)];
    s.first = static_cast<int>(begin / 256);
    s.last = static_cast<int>((end - 1) / 256);
    if (s.first == s.last) {
      s.firstWeight = static_cast<std::uint32_t>(end - begin);
    } else {
      s.firstWeight = static_cast<std::uint32_t>(256 - begin % 256);
      s.lastWeight = static_cast<std::uint32_t>(end - static_cast<std::int64_t>(s.last) * 256);
    }
  }
  return out;
}

std::uint32_t weightAt(const Span& s, int index) {
  if (index == s.first) return s.firstWeight;
  if (index == s.last) return s.lastWeight;
  return 256;
}

PixelImage downscaled(const PixelImage& source, int width, int height) {
  PixelImage out;
  out.width = width;
  out.height = height;
  out.format = source.format;
  const std::size_t bpp = bytesPerPixel(source.format);
  out.stride = static_cast<std::size_t>(width) * bpp;
  out.pixels.assign(out.stride * static_cast<std::size_t>(height), 0);
  const auto columns = spans(source.width, width);
  const auto rows = spans(source.height, height);
  // Sums of one target row, per target column and channel (unused byte included).
  std::vector<std::uint64_t> sums(static_cast<std::size_t>(width) * bpp);
  for (int ty = 0; ty < height; ++ty) {
    std::fill(sums.begin(), sums.end(), 0);
    const Span& rs = rows[static_cast<std::size_t>(ty)];
    std::uint64_t rowWeight = 0;
    for (int sy = rs.first; sy <= rs.last; ++sy) {
      const std::uint32_t wy = weightAt(rs, sy);
      rowWeight += wy;
      const std::uint8_t* in = source.row(sy);
      for (int tx = 0; tx < width; ++tx) {
        const Span& cs = columns[static_cast<std::size_t>(tx)];
        std::uint64_t* sum = &sums[static_cast<std::size_t>(tx) * bpp];
        for (int sx = cs.first; sx <= cs.last; ++sx) {
          const std::uint64_t w = static_cast<std::uint64_t>(wy) * weightAt(cs, sx);
          const std::uint8_t* p = in + static_cast<std::size_t>(sx) * bpp;
          for (std::size_t c = 0; c < bpp; ++c) sum[c] += w * p[c];
        }
      }
    }
    std::uint8_t* outRow = out.row(ty);
    for (int tx = 0; tx < width; ++tx) {
      const Span& cs = columns[static_cast<std::size_t>(tx)];
      std::uint64_t columnWeight = 0;
      for (int sx = cs.first; sx <= cs.last; ++sx) columnWeight += weightAt(cs, sx);
      const std::uint64_t weight = rowWeight * columnWeight;
      for (std::size_t c = 0; c < bpp; ++c) {
        const std::size_t k = static_cast<std::size_t>(tx) * bpp + c;
        outRow[k] = static_cast<std::uint8_t>((sums[k] + weight / 2) / weight);
      }
    }
  }
  return out;
}

PixelImage nearest(const PixelImage& source, int width, int height) {
  PixelImage out;
  out.width = width;
  out.height = height;
  out.format = source.format;
  const std::size_t bpp = bytesPerPixel(source.format);
  out.stride = static_cast<std::size_t>(width) * bpp;
  out.pixels.resize(out.stride * static_cast<std::size_t>(height));
  for (int ty = 0; ty < height; ++ty) {
    const int sy = static_cast<int>(static_cast<std::int64_t>(ty) * source.height / height);
    const std::uint8_t* in = source.row(sy);
    std::uint8_t* outRow = out.row(ty);
    for (int tx = 0; tx < width; ++tx) {
      const int sx = static_cast<int>(static_cast<std::int64_t>(tx) * source.width / width);
      std::memcpy(outRow + static_cast<std::size_t>(tx) * bpp,
                  in + static_cast<std::size_t>(sx) * bpp, bpp);
    }
  }
  return out;
}

}  // namespace

PixelImage PixelImage::filled(int width, int height, PixelFormat format, std::uint8_t red,
                              std::uint8_t green, std::uint8_t blue) {
  PixelImage image;
  image.width = std::max(width, 0);
  image.height = std::max(height, 0);
  image.format = format;
  image.stride = static_cast<std::size_t>(image.width) * bytesPerPixel(format);
  image.pixels.assign(image.stride * static_cast<std::size_t>(image.height), 0);
  image.fill({0, 0, image.width, image.height}, red, green, blue);
  return image;
}

PixelImage PixelImage::borrowing(std::uint8_t* memory, int width, int height, std::size_t stride,
                                 PixelFormat format) {
  PixelImage image;
  image.width = width;
  image.height = height;
  image.stride = stride;
  image.format = format;
  image.borrowed_ = memory;
  return image;
}

void PixelImage::fill(const PixelRect& rect, std::uint8_t red, std::uint8_t green,
                      std::uint8_t blue) {
  const std::int64_t x0 = std::clamp<std::int64_t>(rect.x, 0, width);
  const std::int64_t y0 = std::clamp<std::int64_t>(rect.y, 0, height);
  // Saturating ends: a rectangle from the wire may reach past 2^63.
  const std::int64_t x1 = rect.width <= 0 ? x0
                          : rect.x > width - rect.width
                              ? width
                              : std::clamp<std::int64_t>(rect.x + rect.width, 0, width);
  const std::int64_t y1 = rect.height <= 0 ? y0
                          : rect.y > height - rect.height
                              ? height
                              : std::clamp<std::int64_t>(rect.y + rect.height, 0, height);
  if (x0 >= x1 || y0 >= y1) return;
  const std::size_t bpp = bytesPerPixel(format);
  const Channels ch = channelOffsets(format);
  for (std::int64_t y = y0; y < y1; ++y) {
    std::uint8_t* p = row(static_cast<int>(y)) + static_cast<std::size_t>(x0) * bpp;
    for (std::int64_t x = x0; x < x1; ++x, p += bpp) {
      p[ch.red] = red;
      p[ch.green] = green;
      p[ch.blue] = blue;
    }
  }
}

std::uint32_t PixelImage::rgbAt(int x, int y) const {
  const Channels ch = channelOffsets(format);
  const std::uint8_t* p = row(y) + static_cast<std::size_t>(x) * bytesPerPixel(format);
  return (std::uint32_t{p[ch.red]} << 16) | (std::uint32_t{p[ch.green]} << 8) | p[ch.blue];
}

PixelImage scaled(const PixelImage& source, int width, int height) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  if (source.empty()) return PixelImage::filled(width, height, source.format, 0, 0, 0);
  if (width == source.width && height == source.height) return source;
  if (width <= source.width && height <= source.height) {
    return downscaled(source, width, height);
  }
  return nearest(source, width, height);
}

}  // namespace kelvo::base
