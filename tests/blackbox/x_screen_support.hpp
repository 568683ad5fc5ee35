#pragma once

#include <cstddef>
#include <optional>

namespace kelvo::testing {

struct ScreenPoint {
  int x = 0;
  int y = 0;
};

// Where a person sees the filled button lowest in the area of the screen (root coordinates):
// the centre of the lowest wide run of one colour other than the area's background (its
// bottom-left pixel). A question panel's one filled button is its allowing one. None when the
// area shows no such run or the display cannot be read.
std::optional<ScreenPoint> filledButtonCentre(int x, int y, int width, int height);

// A digest of what the screen shows in an area (root coordinates): it changes when anything
// there is drawn anew. None when the display cannot be read.
std::optional<std::size_t> pictureOf(int x, int y, int width, int height);

// While it lives, the session's screen is `width` × `height`, as a person's smaller monitor is:
// the one RandR output shows a mode of that size and the screen takes its size. Its end brings
// back the size before. ok() is false when the X server could not show it.
class SmallerScreen {
 public:
  SmallerScreen(int width, int height);
  ~SmallerScreen();
  SmallerScreen(const SmallerScreen&) = delete;
  SmallerScreen& operator=(const SmallerScreen&) = delete;

  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
  unsigned long output_ = 0, crtc_ = 0, formerMode_ = 0, mode_ = 0;
  int formerWidth_ = 0, formerHeight_ = 0, formerMmWidth_ = 0, formerMmHeight_ = 0;
};

}  // namespace kelvo::testing
