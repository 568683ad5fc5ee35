#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

namespace kelvo::testing {

// The run-queue delay so far of the thread `thread` of the process `process` ("self" for this
// one), in nanoseconds: how long it waited for a processor. None once the thread has ended.
inline std::optional<std::int64_t> runQueueDelay(const std::string& process, pid_t thread) {
  std::ifstream stat("/proc/" + process + "/task/" + std::to_string(thread) + "/schedstat");
  std::int64_t onCpu = 0, waiting = 0;
  if (stat >> onCpu >> waiting) return waiting;
  return std::nullopt;
}

// How long an operation took of its own doing, on a machine that other work loads: the time
// around it on the steady clock, less the time the threads it runs on or waits for spent waiting
// for a processor (the kernel's run-queue delay, /proc/self/task/<id>/schedstat). A wait the
// operation makes (a sleep, a time-out, a condition never met) counts whole; being kept from a
// processor by other work does not. So a bound checked on it holds beside any number of busy
// loops, and still fails for an operation that waits when it should not.
class OwnTime {
 public:
  // `others`: the ids of further threads the operation may wait for (a mutex they hold while kept
  // from a processor); the calling thread is always counted. Their delays while the operation
  // runs are taken off whole, so name only threads it does wait for.
  explicit OwnTime(std::vector<pid_t> others = {}) : threads_(std::move(others)) {
    threads_.push_back(::gettid());
  }

  template <class Operation>
  std::chrono::nanoseconds of(Operation&& operation) const {
    const std::int64_t delayedBefore = delayed();
    const auto began = std::chrono::steady_clock::now();
    operation();
    const auto took = std::chrono::steady_clock::now() - began;
    const std::chrono::nanoseconds delay(delayed() - delayedBefore);
    return std::max(std::chrono::nanoseconds::zero(), took - delay);
  }

 private:
  // The threads' run-queue delays so far, in nanoseconds; a thread that ended counts none.
  std::int64_t delayed() const {
    std::int64_t sum = 0;
    for (const pid_t thread : threads_) sum += runQueueDelay("self", thread).value_or(0);
    return sum;
  }

  std::vector<pid_t> threads_;
};

// The time that has passed since it was made in the doing of other processes that work in a
// chain (a program, the window manager, the X server): the steady clock less the time the main
// thread of each spent waiting for a processor meanwhile. A bound a test waits out on it is the
// processes' own: a wait they make counts whole, being kept from a processor by other work does
// not, so it holds beside any number of busy loops.
class ProcessesTime {
 public:
  // A process already gone (or not readable) is not counted.
  explicit ProcessesTime(const std::vector<pid_t>& processes)
      : began_(std::chrono::steady_clock::now()) {
    for (const pid_t process : processes) {
      if (const auto delay = delayed(process)) counted_[process] = {*delay, *delay};
    }
  }

  std::chrono::nanoseconds elapsed() const {
    const auto wall = std::chrono::steady_clock::now() - began_;
    std::int64_t delay = 0;
    for (auto& [process, read] : counted_) {
      // A process that ended since waits for nothing more: its delay stays what was last read.
      if (const auto now = delayed(process)) read.last = *now;
      delay += read.last - read.first;
    }
    return std::max(std::chrono::nanoseconds::zero(), wall - std::chrono::nanoseconds(delay));
  }

  // Returns once `span` of it has passed since it was made, or after `limit` on the steady clock.
  void sleepUntil(std::chrono::nanoseconds span,
                  std::chrono::nanoseconds limit = std::chrono::seconds(20)) const {
    for (auto left = span - elapsed(); left > std::chrono::nanoseconds::zero();
         left = span - elapsed()) {
      if (std::chrono::steady_clock::now() - began_ >= limit) return;
      std::this_thread::sleep_for(left);
    }
  }

 private:
  // Of its main thread: the one that serves the chain.
  static std::optional<std::int64_t> delayed(pid_t process) {
    return runQueueDelay(std::to_string(process), process);
  }

  struct Reads {
    std::int64_t first = 0, last = 0;
  };
  std::chrono::steady_clock::time_point began_;
  mutable std::map<pid_t, Reads> counted_;  // the delay when made, and as last read
};

// The ids of this process's threads named `name` (pthread_setname_np).
inline std::vector<pid_t> threadsNamed(std::string_view name) {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string named;
    if (std::getline(comm, named) && named == name) {
      found.push_back(static_cast<pid_t>(std::stol(task.path().filename().string())));
    }
  }
  return found;
}

}  // namespace kelvo::testing
