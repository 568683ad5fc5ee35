#include "recording/last_picture.hpp"

#include <cstring>

namespace kelvo {

std::optional<int> LastPicture::firstChangedRow(const platform::PixelImage& picture) const {
  if (picture.width != width_ || picture.height != height_ || picture.format != format_ ||
      rows_.empty()) {
    return 0;
  }
  for (int y = 0; y < height_; ++y) {
    if (std::memcmp(picture.row(y), rows_.data() + static_cast<std::size_t>(y) * rowBytes_,
                    rowBytes_) != 0) {
      return y;
    }
  }
  return std::nullopt;
}

void LastPicture::keep(const platform::PixelImage& picture, int fromRow) {
  if (picture.width != width_ || picture.height != height_ || picture.format != format_) {
    width_ = picture.width;
    height_ = picture.height;
    format_ = picture.format;
    rowBytes_ = static_cast<std::size_t>(width_) * platform::bytesPerPixel(format_);
    rows_.assign(rowBytes_ * static_cast<std::size_t>(height_), 0);
    fromRow = 0;
  }
  for (int y = fromRow < 0 ? 0 : fromRow; y < height_; ++y) {
    std::memcpy(rows_.data() + static_cast<std::size_t>(y) * rowBytes_, picture.row(y), rowBytes_);
  }
}

}  // namespace kelvo
