#pragma once

#include <optional>
#include <string_view>

#include "base/reference_date.hpp"

namespace kelvo::base {

// Reads an RFC 3339 internet date-time that has fractional seconds, such as
// "2025-03-01T10:00:00.250Z" or "2025-03-01T12:00:00.5+02:00": a full date,
// "T", the time with at least one fraction digit (digits past nanoseconds are
// dropped), then "Z" or an offset "+HH:MM" / "-HH:MM". Nothing for any other
// text, including a time without fraction or a field out of range.
std::optional<WallTime> parseInternetDateTimeWithFraction(std::string_view text);

}  // namespace kelvo::base
