#include "recording/last_picture.hpp"

#include <algorithm>
#include <cstring>

namespace kelvo {

std::optional<RowSpan> LastPicture::changedRows(const base::PixelImage& picture) const {
  if (picture.width != width_ || picture.height != height_ || picture.format != format_ ||
      rows_.empty()) {
    return RowSpan{0, picture.height};
  }
  const auto same = [&](int y) {
    return std::memcmp(picture.row(y), rows_.data() + static_cast<std::size_t>(y) * rowBytes_,
                       rowBytes_) == 0;
  };
  int first = 0;
  while (first < height_ && same(first)) ++first;
  if (first == height_) return std::nullopt;
  int end = height_;
  while (end > first + 1 && same(end - 1)) --end;
  return RowSpan{first, end};
}

void LastPicture::keep(const base::PixelImage& picture, RowSpan changed) {
  if (picture.width != width_ || picture.height != height_ || picture.format != format_) {
    width_ = picture.width;
    height_ = picture.height;
    format_ = picture.format;
    rowBytes_ = static_cast<std::size_t>(width_) * base::bytesPerPixel(format_);
    rows_.assign(rowBytes_ * static_cast<std::size_t>(height_), 0);
    changed = {0, height_};
  }
  for (int y = std::max(changed.first, 0); y < std::min(changed.end, height_); ++y) {
    std::memcpy(rows_.data() + static_cast<std::size_t>(y) * rowBytes_, picture.row(y), rowBytes_);
  }
}

}  // namespace kelvo
