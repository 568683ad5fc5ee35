#include <limits>

#include "platform/clock.hpp"

namespace kelvo::platform {

Duration saturatingAdd(Duration a, Duration b) {
  using Rep = Duration::rep;
  Rep result = 0;
  if (__builtin_add_overflow(a.count(), b.count(), &result)) {
    return b.count() > 0 ? Duration::max() : Duration::min();
  }
  return Duration(result);
}

Duration milliseconds(long long ms) {
  constexpr long long limit = std::numeric_limits<Duration::rep>::max() / 1'000'000;
  if (ms > limit) return Duration::max();
  if (ms < -limit) return Duration::min();
  return std::chrono::milliseconds(ms);
}

}  // namespace kelvo::platform
