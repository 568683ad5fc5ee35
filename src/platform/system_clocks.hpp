#pragma once

#include <memory>

#include "platform/clock.hpp"

namespace kelvo::platform {

// The real clocks: continuous is CLOCK_BOOTTIME (counts while suspended),
// monotonic is CLOCK_MONOTONIC, wall is the system clock. Waits are timerfds of
// the same clock, watched by one background thread, so a continuous wait that
// falls due during a suspend fires as soon as the computer wakes. A wait for which no
// timerfd can be made counts on a steady timer of that thread instead: late after a suspend,
// never early.
class SystemClocks {
 public:
  // How a timer's descriptor is made: timerfd_create() in the program; a test passes one that
  // fails, as it does when the descriptors are used up.
  using TimerFdMaker = int (*)(int clockId, int flags);

  explicit SystemClocks(TimerFdMaker makeTimerFd = nullptr);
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
