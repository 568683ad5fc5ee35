#pragma once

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

}  // namespace kelvo::testing
