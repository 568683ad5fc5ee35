#pragma once

#include <optional>

#include "base/pixel_image.hpp"

#include <X11/Xlib.h>

namespace kelvo::platform {

// The pixels of a ZPixmap image read from the server, as blue, green, red, unused bytes. The
// usual 24- and 32-bit TrueColor layouts are copied row by row; any other visual is converted
// pixel by pixel through its colour masks.
base::PixelImage toPixelImage(XImage* image);

// The image's own pixels, without a copy, when they are in the usual 24- or 32-bit TrueColor
// layout (blue, green, red, unused bytes); nothing for any other visual. The picture borrows
// `image->data`: it is valid while the image's memory is.
std::optional<base::PixelImage> borrowedPixels(XImage* image);

}  // namespace kelvo::platform
