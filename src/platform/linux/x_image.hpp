#pragma once

#include <X11/Xlib.h>

#include "platform/pixel_image.hpp"

namespace kelvo::platform {

// The pixels of a ZPixmap image read from the server, as blue, green, red, unused bytes. The
// usual 24- and 32-bit TrueColor layouts are copied row by row; any other visual is converted
// pixel by pixel through its colour masks.
PixelImage toPixelImage(XImage* image);

}  // namespace kelvo::platform
