#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace kelvo::testing {

// Other work on a loaded machine while it lives: `count` threads that each keep a core busy. Each
// stops when the loops are destroyed, and by itself after `bound` at the latest, so that a test
// that ends half-way leaves nothing spinning.
class BusyLoops {
 public:
  explicit BusyLoops(int count, std::chrono::seconds bound = std::chrono::minutes(10)) {
    const auto until = std::chrono::steady_clock::now() + bound;
    for (int i = 0; i < count; ++i) {
      loops_.emplace_back([this, until] {
        std::uint64_t spun = 0;
        while (!stop_.load(std::memory_order_relaxed)) {
          // The clock is read now and then: the loop is the work, not the reading.
          if (++spun % (1u << 20) == 0 && std::chrono::steady_clock::now() >= until) return;
        }
      });
    }
  }
  ~BusyLoops() { stop_ = true; }
  BusyLoops(const BusyLoops&) = delete;
  BusyLoops& operator=(const BusyLoops&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::jthread> loops_;  // joined once stop_ is set
};

}  // namespace kelvo::testing
