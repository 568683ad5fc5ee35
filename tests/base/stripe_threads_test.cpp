#include "base/stripe_threads.hpp"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

namespace kelvo::base {
namespace {

std::size_t threadCount() {
  const auto tasks = std::filesystem::directory_iterator("/proc/self/task");
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

// Every stripe runs exactly once per call, also with two callers at once, and a thousand
// pictures leave no more threads behind than the first one did.
TEST(RunStripes, EachStripeOnceAndTheHelpersAreKept) {
  runStripes(8, [](std::size_t) {});
  const std::size_t threads = threadCount();
  auto encodeMany = [](std::size_t count) {
    for (int picture = 0; picture < 500; ++picture) {
      std::vector<std::atomic<int>> runs(count);
      runStripes(count, [&](std::size_t i) { ++runs[i]; });
      for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1) << "stripe " << i;
    }
  };
  std::thread other(encodeMany, 3);
  encodeMany(8);
  other.join();
  EXPECT_EQ(threadCount(), threads);
}

// The stripes share the work among threads kept from one picture to the next: a thread started
// per picture costs more than the stripe it encodes.
TEST(RunStripes, StripesRunOnSeveralKeptThreads) {
  std::mutex mutex;
  std::set<pid_t> threads;
  for (int picture = 0; picture < 50; ++picture) {
    std::atomic<int> started = 0;
    runStripes(8, [&](std::size_t) {
      {
        std::lock_guard lock(mutex);
        threads.insert(gettid());
      }
      // Held until a second stripe is under way, so one thread cannot take them all.
      ++started;
      while (started < 2) std::this_thread::yield();
    });
  }
  EXPECT_GT(threads.size(), 1u);
  EXPECT_LE(threads.size(), 8u);
}

}  // namespace
}  // namespace kelvo::base
