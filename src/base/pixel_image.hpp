#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvo::base {

// How the bytes of one pixel are laid out.
enum class PixelFormat {
  bgrx,  // 4 bytes: blue, green, red, unused (X's 24/32-bit TrueColor on little-endian)
  rgb,   // 3 bytes: red, green, blue
};

std::size_t bytesPerPixel(PixelFormat format);

// A rectangle in whole pixels of one image.
struct PixelRect {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// Raw pixels of one picture, rows top to bottom, `stride` bytes apart.
//
// The pixels are either owned (`pixels`) or borrowed: they lie in memory that belongs to
// someone else (a screen grabber's shared memory), which must outlive the picture and every
// copy of it, since copies borrow the same memory.
struct PixelImage {
  int width = 0;
  int height = 0;
  std::size_t stride = 0;
  PixelFormat format = PixelFormat::bgrx;
  std::vector<std::uint8_t> pixels;  // empty when borrowed

  // A black picture of the given size with rows packed tightly.
  static PixelImage filled(int width, int height, PixelFormat format, std::uint8_t red,
                           std::uint8_t green, std::uint8_t blue);
  // A picture of `stride * height` bytes at `memory`, which it does not own.
  static PixelImage borrowing(std::uint8_t* memory, int width, int height, std::size_t stride,
                              PixelFormat format);

  bool empty() const { return width <= 0 || height <= 0; }
  bool borrowed() const { return borrowed_ != nullptr; }
  std::uint8_t* data() { return borrowed_ != nullptr ? borrowed_ : pixels.data(); }
  const std::uint8_t* data() const { return borrowed_ != nullptr ? borrowed_ : pixels.data(); }
  // The bytes the pixels take: at least stride * height in a well-formed picture.
  std::size_t byteCount() const {
    return borrowed_ != nullptr ? stride * static_cast<std::size_t>(height) : pixels.size();
  }
  std::uint8_t* row(int y) { return data() + static_cast<std::size_t>(y) * stride; }
  const std::uint8_t* row(int y) const { return data() + static_cast<std::size_t>(y) * stride; }

  // Paints `rect`, clipped to the picture, in one colour.
  void fill(const PixelRect& rect, std::uint8_t red, std::uint8_t green, std::uint8_t blue);

  // The colour at (x, y) as 0xRRGGBB; for tests and checks.
  std::uint32_t rgbAt(int x, int y) const;

 private:
  std::uint8_t* borrowed_ = nullptr;
};

// The picture scaled to `width` x `height` (both at least 1). Shrinking averages the source
// pixels each target pixel covers (area average, sharp text stays legible); growing repeats
// the nearest pixel. The same size gives a copy. The result keeps the source's format.
PixelImage scaled(const PixelImage& source, int width, int height);

}  // namespace kelvo::base
