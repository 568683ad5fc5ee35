#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvo {

// The three planes of an I420 picture: full-size luma, chroma at half the width and height
// (rounded up).
struct I420Planes {
  std::uint8_t* y = nullptr;
  std::uint8_t* u = nullptr;
  std::uint8_t* v = nullptr;
  std::ptrdiff_t yStride = 0;
  std::ptrdiff_t uvStride = 0;
};

// Converts `rows` rows of `width` BGRX pixels, `stride` bytes apart, into `into` from its first
// row on: BT.601 limited range, each chroma sample the mean of its 2×2 pixels (of the last row
// alone when `rows` is odd). Vectorised where the processor has AVX2: this runs on every
// changed band of every recorded frame. Any thread.
void convertBgrxToI420(const std::uint8_t* bgrx, std::size_t stride, int width, int rows,
                       const I420Planes& into);

}  // namespace kelvo
