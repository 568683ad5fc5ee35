#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/pixel_image.hpp"

namespace kelvo {

// Rows `first` up to (not including) `end` of a picture.
struct RowSpan {
  int first = 0;
  int end = 0;
  friend bool operator==(const RowSpan&, const RowSpan&) = default;
};

// The last picture that went into a recording, kept to tell whether a new grab differs from it.
// Its memory is allocated once for the screen's size and reused, and only the rows from the
// first difference on are copied in: a recording of a large screen neither allocates nor
// clears memory per frame. One thread.
class LastPicture {
 public:
  // From the first to the last row of `picture` that differ from the kept one; none when it is
  // the same picture. Every row differs while nothing is kept or the size or format changed.
  std::optional<RowSpan> changedRows(const base::PixelImage& picture) const;
  // Keeps `picture`, whose rows outside `changed` are known to be the kept ones.
  void keep(const base::PixelImage& picture, RowSpan changed);

 private:
  int width_ = 0;
  int height_ = 0;
  base::PixelFormat format_ = base::PixelFormat::bgrx;
  std::size_t rowBytes_ = 0;
  std::vector<std::uint8_t> rows_;  // rowBytes_ apart
};

}  // namespace kelvo
