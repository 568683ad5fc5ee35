#include "platform/linux/x11/x_image.hpp"

#include <cstring>

#include <X11/Xutil.h>

namespace kelvo::platform {

namespace {

// The usual 24-bit TrueColor layout of a little-endian server: bytes blue, green, red, unused.
bool isBgrx(const XImage* image) {
  return image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
         image->red_mask == 0xff0000 && image->green_mask == 0x00ff00 &&
         image->blue_mask == 0x0000ff;
}

int shiftOf(unsigned long mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

std::uint8_t component(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  const unsigned long value = (pixel & mask) >> shiftOf(mask);
  const unsigned long max = mask >> shiftOf(mask);
  return static_cast<std::uint8_t>(value * 255 / max);
}

}  // namespace

std::optional<base::PixelImage> borrowedPixels(XImage* image) {
  if (!isBgrx(image) || image->bytes_per_line < image->width * 4) return std::nullopt;
  return base::PixelImage::borrowing(reinterpret_cast<std::uint8_t*>(image->data), image->width,
                                     image->height, static_cast<std::size_t>(image->bytes_per_line),
                                     base::PixelFormat::bgrx);
}

base::PixelImage toPixelImage(XImage* image) {
  base::PixelImage out;
  out.width = image->width;
  out.height = image->height;
  out.format = base::PixelFormat::bgrx;
  out.stride = static_cast<std::size_t>(out.width) * 4;
  out.pixels.resize(out.stride * static_cast<std::size_t>(out.height));
  if (isBgrx(image)) {
    const auto rowBytes = static_cast<std::size_t>(image->bytes_per_line);
    for (int y = 0; y < out.height; ++y) {
      std::memcpy(out.row(y), image->data + static_cast<std::size_t>(y) * rowBytes, out.stride);
    }
    return out;
  }
  // Any other visual: slow, but correct.
  for (int y = 0; y < out.height; ++y) {
    std::uint8_t* p = out.row(y);
    for (int x = 0; x < out.width; ++x, p += 4) {
      const unsigned long pixel = XGetPixel(image, x, y);
      p[0] = component(pixel, image->blue_mask);
      p[1] = component(pixel, image->green_mask);
      p[2] = component(pixel, image->red_mask);
      p[3] = 0;
    }
  }
  return out;
}

}  // namespace kelvo::platform
