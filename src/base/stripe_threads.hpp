#pragma once

// Runs the stripes of an encoding at once: stripe 0 on the calling thread, each other stripe on
// a thread of its own (or on the calling thread too when no thread can be started). Returns once
// every stripe is done. `work(i)` must not throw.
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace kelvo::platform {

template <class Work>
void runStripes(std::size_t count, Work&& work) {
  std::vector<std::jthread> helpers;
  for (std::size_t i = 1; i < count; ++i) {
    try {
      helpers.emplace_back([&work, i] { work(i); });
    } catch (const std::system_error&) {
      work(i);
    }
  }
  if (count > 0) work(std::size_t{0});
}

}  // namespace kelvo::platform
