#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/clock.hpp"

namespace kelvo::platform {

// Virtual time for tests: clocks that move only when the test advances them.
// Waits fall due in order of their due time; each is delivered on its timer's
// executor, so the test then runs that executor (e.g. io_context::poll).
//
// `continuous` and `monotonic` advance together, except during
// advanceWhileAsleep(), which moves continuous and wall time only, as a
// suspended computer does.
class VirtualTime {
 public:
  // Wall time starts at `wallStart` (default 2026-01-01 00:00:00 UTC).
  VirtualTime();
  explicit VirtualTime(std::chrono::system_clock::time_point wallStart);
  ~VirtualTime();
  VirtualTime(const VirtualTime&) = delete;
  VirtualTime& operator=(const VirtualTime&) = delete;

  Clock& continuous();
  Clock& monotonic();
  WallClock& wall();
  Clocks clocks() { return {continuous(), monotonic(), wall()}; }

  // Moves time forward by `by`, stopping at each due wait: the wait is
  // delivered, then `settle` runs (typically "poll the io_context"), so work
  // that a fired wait schedules can fall due within the same advance.
  void advance(Duration by, const std::function<void()>& settle = {});
  void advanceWhileAsleep(Duration by, const std::function<void()>& settle = {});

  // Number of waits currently pending on either clock.
  std::size_t pendingWaits() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace kelvo::platform
