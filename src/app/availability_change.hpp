#pragma once

#include <string>

#include "base/reference_date.hpp"
#include "protocol/availability.hpp"
#include "protocol/json_coding.hpp"

namespace kelvo {

// One recorded change of the computer's availability. Stored as a JSON object
// with all four keys required: "id" (upper-case UUID text), "at" (seconds
// since 2001-01-01 UTC), "from" and "to" (raw availability values).
struct AvailabilityChange {
  std::string id;
  base::WallTime at{};
  Availability from = Availability::ready;
  Availability to = Availability::ready;

  static AvailabilityChange read(json::ObjectReader& reader);
  void write(json::ObjectWriter& writer) const;

  friend bool operator==(const AvailabilityChange&, const AvailabilityChange&) = default;
};

}  // namespace kelvo
