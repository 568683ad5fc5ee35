#include "base/reference_date.hpp"

#include <cmath>
#include <cstdint>

namespace kelvo::base {
namespace {

using Rep = WallTime::rep;
constexpr double kTicksPerSecond =
    static_cast<double>(WallTime::period::den) / WallTime::period::num;
const Rep kReferenceTicks = WallTime(kReferenceDateSinceUnixEpoch).time_since_epoch().count();

}  // namespace

double secondsSinceReferenceDate(WallTime time) {
  Rep difference = 0;
  if (__builtin_sub_overflow(time.time_since_epoch().count(), kReferenceTicks, &difference)) {
    // Only the earliest representable points get here: fall back to doubles.
    return (static_cast<double>(time.time_since_epoch().count()) -
            static_cast<double>(kReferenceTicks)) /
           kTicksPerSecond;
  }
  return static_cast<double>(difference) / kTicksPerSecond;
}

WallTime fromSecondsSinceReferenceDate(double seconds) {
  if (std::isnan(seconds)) return WallTime(WallTime::duration(kReferenceTicks));
  const double offset = std::round(seconds * kTicksPerSecond);
  // 2^63 is exact as a double; offsets at or beyond the range of Rep saturate.
  constexpr double kLimit = 9223372036854775808.0;
  if (offset >= kLimit) return WallTime::max();
  if (offset <= -kLimit) return WallTime::min();
  Rep ticks = 0;
  if (__builtin_add_overflow(kReferenceTicks, static_cast<Rep>(offset), &ticks)) {
    return offset > 0 ? WallTime::max() : WallTime::min();
  }
  return WallTime(WallTime::duration(ticks));
}

}  // namespace kelvo::base
