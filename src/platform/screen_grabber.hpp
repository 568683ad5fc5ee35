#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/expected.hpp"
#include "base/pixel_image.hpp"
#include "platform/screens.hpp"
#include "platform/workspace.hpp"

namespace kelvo::platform {

// What one grab is asked to do.
struct GrabRequest {
  // The display to capture; when no display has this identifier, the first one is captured.
  std::uint32_t displayId = 0;
  // Areas in global screen points painted black before anything else is drawn on top: windows
  // that must not appear in the picture.
  std::vector<base::Rect> blanked{};
  // Draw the pointer into the picture.
  bool showCursor = true;
  // This application's windows drawn over the screen (the agent pointer, the working frame):
  // left out of the picture, with what lies under them shown in their place.
  std::vector<std::uint64_t> lifted{};
  // The picture may lie in the grabber's own memory (its shared memory segment) instead of a
  // copy: it is then valid only until this grabber's next grab or its end, and the next grab
  // overwrites it. Saves copying the whole screen on every grab.
  bool borrowPixels = false;
};

struct GrabFailure {
  enum class Kind {
    noDisplay,  // there is no display this process may capture
    failed,     // the display refused the capture or the capture broke off
  };
  Kind kind = Kind::failed;
  std::string message;
};

// One picture of a display as the capture produced it, with the screen it shows.
struct GrabbedScreen {
  ScreenInfo screen;
  base::PixelImage image;  // in device pixels: points times the scale factor
};

// Takes pictures of the screens. One object is used by one serial executor at a time; it may
// keep resources (a display connection, a shared memory segment) between calls.
class ScreenGrabber {
 public:
  virtual ~ScreenGrabber() = default;

  // The main screen (the primary output) as it is now; none when no screen is attached.
  virtual std::optional<ScreenInfo> mainScreen() = 0;

  virtual Expected<GrabbedScreen, GrabFailure> grab(const GrabRequest& request) = 0;

  // Gives back what is kept between grabs to make them faster (a shared memory segment); the
  // next grab makes it again. A borrowed picture of the last grab is invalid afterwards.
  virtual void releaseKeptMemory() {}

  // Whether the screen may look different than at the last call (the first call: true), so a
  // grab can be skipped while nothing is drawn. True where the grabber cannot tell.
  virtual bool mayHaveChanged() { return true; }

  // Whether windows may have appeared, gone, moved, changed size or order, been given another
  // owner (their class, application id or process), or the window manager's list of them
  // changed since the last call (the first call: true), so the window list needs no new reading
  // while nothing happened. Counts what the last mayHaveChanged() brought in: ask right after
  // it. True where the grabber cannot tell.
  virtual bool windowsMayHaveChanged() { return true; }
};

// Paints the parts of `blanked` that fall on `screen` black in `image`, which shows `screen` in
// device pixels. Rectangles are widened to whole pixels so no sliver of a window survives.
void blankAreas(base::PixelImage& image, const ScreenInfo& screen,
                const std::vector<base::Rect>& blanked);

}  // namespace kelvo::platform
