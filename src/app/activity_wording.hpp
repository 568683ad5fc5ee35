#pragma once

#include <string>

#include "protocol/availability.hpp"

namespace kelvo {

// The short localised texts the activity log stores for what happened on this
// computer. Every function is pure apart from the string-table lookup.
struct ActivityWording {
  ActivityWording() = delete;

  // The summary of a change of availability: chosen by the new value, and for a
  // return to ready also by the old one ("activity.mac.*").
  static std::string availability(Availability from, Availability to);
};

}  // namespace kelvo
