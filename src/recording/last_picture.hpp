#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/pixel_image.hpp"

namespace kelvo {

// The last picture that went into a recording, kept to tell whether a new grab differs from it.
// Its memory is allocated once for the screen's size and reused, and only the rows from the
// first difference on are copied in: a recording of a large screen neither allocates nor
// clears memory per frame. One thread.
class LastPicture {
 public:
  // The first row of `picture` that differs from the kept one; none when it is the same
  // picture. Every row differs while nothing is kept or the size or format changed.
  std::optional<int> firstChangedRow(const platform::PixelImage& picture) const;
  // Keeps `picture`, whose rows above `fromRow` are known to be the kept ones.
  void keep(const platform::PixelImage& picture, int fromRow);

 private:
  int width_ = 0;
  int height_ = 0;
  platform::PixelFormat format_ = platform::PixelFormat::bgrx;
  std::size_t rowBytes_ = 0;
  std::vector<std::uint8_t> rows_;  // rowBytes_ apart
};

}  // namespace kelvo
