#include <chrono>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "platform/linux/x11/x_visibility_follower.hpp"

namespace kelvo::platform {
namespace {

using namespace std::chrono_literals;

// The server's clock in milliseconds wraps at 2^32 (every 49.7 days); a stamp names the time
// nearest the last reading.
TEST(ServerStampOnClock, TakesTheNearerOfTheTimesAStampCanName) {
  constexpr Duration kReading = 50s;
  struct Case {
    const char* name;
    std::uint32_t serverTime, stamp;
    Duration expected;
  };
  const Case cases[] = {
      {"before", 1000, 400, kReading - 600ms},
      {"after", 1000, 1500, kReading + 500ms},
      {"before, across the wrap", 100, 0xffffff00, kReading - 356ms},
      {"after, across the wrap", 0xffffff00, 100, kReading + 356ms},
      {"as far before as can be named", 0, 0x80000000, kReading - 2147483648ms},
      {"as far after as can be named", 0, 0x7fffffff, kReading + 2147483647ms},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(serverStampOnClock(c.serverTime, kReading, c.stamp), c.expected) << c.name;
  }
}

TEST(ServerStampOnClock, SaturatesAtTheClocksEnds) {
  EXPECT_EQ(serverStampOnClock(0, Duration::max(), 1000), Duration::max());
  EXPECT_EQ(serverStampOnClock(1000, Duration::min(), 0), Duration::min());
}

}  // namespace
}  // namespace kelvo::platform
