#pragma once

#include <cstdint>
#include <tuple>

#include "protocol/json_coding.hpp"

namespace kelvo {

// The facts of the main display: the result of "display.info".
struct DisplayInfo {
  std::int64_t displayID = 0;
  std::int64_t heightPoints = 0;
  double scaleFactor = 0;
  std::int64_t widthPoints = 0;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("displayId", &DisplayInfo::displayID),
                      json::field("heightPoints", &DisplayInfo::heightPoints),
                      json::field("scaleFactor", &DisplayInfo::scaleFactor),
                      json::field("widthPoints", &DisplayInfo::widthPoints)};
  }
  friend bool operator==(const DisplayInfo&, const DisplayInfo&) = default;
};

}  // namespace kelvo
