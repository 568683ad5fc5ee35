#include "base/stripe_threads.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace kelvo::base::detail {

namespace {

constexpr std::size_t kMaxHelpers = 7;

class StripeHelpers {
 public:
  ~StripeHelpers() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    posted_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
  }

  void run(std::size_t count, void (*call)(void*, std::size_t), void* work) {
    std::lock_guard caller(callers_);
    std::unique_lock lock(mutex_);
    startHelpers(count - 1);
    call_ = call;
    work_ = work;
    count_ = count;
    next_ = 0;
    finished_ = 0;
    ++job_;
    lock.unlock();
    posted_.notify_all();
    lock.lock();
    runStripesOf(lock);
    finishedAll_.wait(lock, [&] { return finished_ == count_; });
    call_ = nullptr;
    work_ = nullptr;
  }

 private:
  // Up to `wanted` helpers in all; fewer when a thread cannot be started.
  void startHelpers(std::size_t wanted) {
    while (helpers_.size() < std::min(wanted, kMaxHelpers)) {
      try {
        // The helper takes part in the job about to be posted: it starts from the job before
        // it, as it cannot take the lock until that job is posted.
        helpers_.emplace_back([this, seen = job_] { serve(seen); });
      } catch (const std::system_error&) {
        return;
      }
    }
  }

  // Takes stripes of the current job until none is left. `lock` is held on entry and exit.
  void runStripesOf(std::unique_lock<std::mutex>& lock) {
    while (next_ < count_) {
      const std::size_t i = next_++;
      auto* call = call_;
      void* work = work_;
      lock.unlock();
      call(work, i);
      lock.lock();
      if (++finished_ == count_) finishedAll_.notify_one();
    }
  }

  void serve(std::uint64_t seen) {
    std::unique_lock lock(mutex_);
    for (;;) {
      posted_.wait(lock, [&] { return stopping_ || job_ != seen; });
      if (stopping_) return;
      seen = job_;
      runStripesOf(lock);
    }
  }

  std::mutex callers_;  // one job at a time
  std::mutex mutex_;
  std::condition_variable posted_;
  std::condition_variable finishedAll_;
  std::vector<std::thread> helpers_;
  void (*call_)(void*, std::size_t) = nullptr;
  void* work_ = nullptr;
  std::size_t count_ = 0;
  std::size_t next_ = 0;
  std::size_t finished_ = 0;
  std::uint64_t job_ = 0;
  bool stopping_ = false;
};

}  // namespace

void runStripes(std::size_t count, void (*call)(void*, std::size_t), void* work) {
  if (count == 0) return;
  if (count == 1) return call(work, 0);
  static StripeHelpers helpers;
  helpers.run(count, call, work);
}

}  // namespace kelvo::base::detail
