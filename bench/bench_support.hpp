#pragma once

// Timed loops of the benchmarks: each iteration timed by hand (register the benchmark with
// UseManualTime()), its latency reported as median and 99th percentile.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

namespace kelvo::bench {

// Median and 99th percentile of the per-iteration times, in microseconds, and the iteration
// count as items processed.
inline void reportLatency(benchmark::State& state, std::vector<double>& seconds) {
  if (seconds.empty()) return;
  std::sort(seconds.begin(), seconds.end());
  const auto at = [&](double q) {
    return seconds[std::min(seconds.size() - 1, static_cast<std::size_t>(q * seconds.size()))];
  };
  state.counters["median_us"] = at(0.5) * 1e6;
  state.counters["p99_us"] = at(0.99) * 1e6;
  state.SetItemsProcessed(static_cast<std::int64_t>(seconds.size()));
}

// Runs `prepare()` untimed and then `step(prepared)` timed, once per iteration. A step that
// returns false ends the benchmark with `failure`. Returns the number of timed iterations.
template <class Prepare, class Step>
std::size_t timedLoop(benchmark::State& state, const char* failure, Prepare&& prepare,
                      Step&& step) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> samples;
  for (auto _ : state) {
    auto prepared = prepare();
    const auto start = Clock::now();
    if (!step(prepared)) {
      state.SkipWithError(failure);
      return samples.size();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    samples.push_back(seconds);
  }
  reportLatency(state, samples);
  return samples.size();
}

// The same without an untimed part.
template <class Step>
std::size_t timedLoop(benchmark::State& state, const char* failure, Step&& step) {
  return timedLoop(
      state, failure, [] { return 0; }, [&](int) { return step(); });
}

}  // namespace kelvo::bench
