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

// A window on the root, as the lift needs it: its inside (without the border) in root pixels.
struct TopLevel {
  Window id = 0;
  long x = 0, y = 0, width = 0, height = 0;
  bool viewable = false;
  bool inputOutput = false;
};

// The root's children, bottom to top: two round trips per window, so kept by callers that are
// told when windows change.
std::vector<TopLevel> readTopLevels(Display* display);

// Puts back in `image`, which shows `screen`, what lies under the `lifted` windows: their shapes
// are rebuilt from the pictures of the other top-level windows (`topLevels`, as read by
// readTopLevels and still current), bottom to top. With
// `picturesKept` false (no Composite) the covered pixels cannot be read and are painted black.
// Unmapped or vanished lifted windows are skipped.
void liftWindows(Display* display, base::PixelImage& image, const ScreenInfo& screen,
                 const std::vector<std::uint64_t>& lifted, const std::vector<TopLevel>& topLevels,
                 bool picturesKept);

}  // namespace kelvo::platform
