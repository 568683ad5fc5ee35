#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "support/screen_of_size.hpp"

namespace kelvo::testing {

struct ScreenPoint {
  int x = 0;
  int y = 0;
};

// Where a person sees the filled button lowest in the area of the screen (root coordinates):
// the centre of the lowest wide run of one colour other than the area's background (its top-left
// and bottom-left pixels). A question panel's one filled button is its allowing one. None when the
// area shows no such run or the display cannot be read.
std::optional<ScreenPoint> filledButtonCentre(int x, int y, int width, int height);

// Where a person sees the links in the area of the screen (root coordinates), top to bottom: the
// centre of each band of rows holding text in a link's blue (deep or light, against any grey
// ground). Empty when there is none or the display cannot be read.
std::vector<ScreenPoint> linkCentres(int x, int y, int width, int height);

// A digest of what the screen shows in an area (root coordinates): it changes when anything
// there is drawn anew. None when the display cannot be read.
std::optional<std::size_t> pictureOf(int x, int y, int width, int height);

// Pixels of `rgb` (0xRRGGBB) in a PNG's picture; none when it does not decode.
std::optional<long> pngPixelsOf(const std::vector<std::uint8_t>& bytes, std::uint32_t rgb);

}  // namespace kelvo::testing
