#pragma once

#include <cstdint>
#include <vector>

#include "base/pixel_image.hpp"
#include "platform/screens.hpp"

#include <X11/Xlib.h>

namespace kelvo::platform {

// Asks the server to keep the whole picture of every top-level window, also of the parts other
// windows cover (Composite's automatic redirection, held for as long as `display` is open). The
// server still draws the screen itself, so nothing changes on screen. False when the server has
// no Composite extension.
bool keepWindowPictures(Display* display);

// Puts back in `image`, which shows `screen`, what lies under the `lifted` windows: their shapes
// are rebuilt from the pictures of the other top-level windows, bottom to top. With
// `picturesKept` false (no Composite) the covered pixels cannot be read and are painted black.
// Unmapped or vanished lifted windows are skipped.
void liftWindows(Display* display, PixelImage& image, const ScreenInfo& screen,
                 const std::vector<std::uint64_t>& lifted, bool picturesKept);

}  // namespace kelvo::platform
