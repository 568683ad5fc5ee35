#pragma once

#include <chrono>

namespace kelvo::base {

// Stored lists write points in time as seconds since 2001-01-01 00:00:00 UTC,
// a double (the reference date of the stored formats).
using WallTime = std::chrono::system_clock::time_point;

inline constexpr std::chrono::seconds kReferenceDateSinceUnixEpoch{978'307'200};

// Seconds from the reference date to `time` (negative before it).
double secondsSinceReferenceDate(WallTime time);

// The point `seconds` after the reference date. Values beyond what a
// WallTime can hold saturate to its earliest or latest point; NaN gives the
// reference date itself.
WallTime fromSecondsSinceReferenceDate(double seconds);

}  // namespace kelvo::base
