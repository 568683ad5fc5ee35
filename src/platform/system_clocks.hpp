#pragma once

#include <memory>

#include "platform/clock.hpp"

namespace kelvo::platform {

// The real clocks: continuous is CLOCK_BOOTTIME (counts while suspended),
// monotonic is CLOCK_MONOTONIC, wall is the system clock. Waits are timerfds of
// the same clock, watched by one background thread, so a continuous wait that
// falls due during a suspend fires as soon as the computer wakes.
class SystemClocks {
 public:
  SystemClocks();
  ~SystemClocks();
  SystemClocks(const SystemClocks&) = delete;
  SystemClocks& operator=(const SystemClocks&) = delete;

  Clock& continuous();
  Clock& monotonic();
  WallClock& wall();
  Clocks clocks() { return {continuous(), monotonic(), wall()}; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvo::platform
