#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/error.hpp>
#include <boost/system/error_code.hpp>

#include "platform/executor.hpp"

namespace kelvo::platform {

using Duration = std::chrono::nanoseconds;

// Saturating arithmetic for durations that may come from the wire.
Duration saturatingAdd(Duration a, Duration b);
Duration milliseconds(long long ms);  // saturates instead of overflowing

// One pending wait of a Timer. Implementations deliver `done` on the timer's
// executor: done(false) when the delay has passed, done(true) when the wait was
// cancelled or replaced. After cancel() returns, done(false) is never called
// for the cancelled wait. wait() and cancel() are called on the timer's executor.
class TimerImpl {
 public:
  virtual ~TimerImpl() = default;
  virtual void wait(Duration delay, std::function<void(bool cancelled)> done) = 0;
  virtual void cancel() = 0;
};

// A clock that never goes back and on which waits can be scheduled.
// Three kinds exist: continuous (keeps counting while the computer sleeps),
// monotonic (stops while it sleeps), and virtual ones that tests advance.
class Clock {
 public:
  virtual ~Clock() = default;
  // Time since the clock's own origin.
  virtual Duration now() const = 0;
  virtual std::shared_ptr<TimerImpl> makeTimer(Executor ex) = 0;
};

// Calendar time, for timestamps.
class WallClock {
 public:
  virtual ~WallClock() = default;
  virtual std::chrono::system_clock::time_point now() const = 0;
};

// The clocks a component is given.
struct Clocks {
  Clock& continuous;
  Clock& monotonic;
  WallClock& wall;
};

// A one-shot timer on a Clock with an Asio-style asynchronous wait:
//   boost::system::error_code ec = co_await timer.asyncWait(15s, use_awaitable);
// completes with no error after the delay and with operation_aborted when it is
// cancelled, replaced by another wait, or the Timer is destroyed. Use it from
// its executor only.
class Timer {
 public:
  Timer(Clock& clock, Executor ex) : impl_(clock.makeTimer(ex)), ex_(std::move(ex)) {}
  ~Timer() { impl_->cancel(); }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  template <class Token>
  auto asyncWait(Duration delay, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
        [this, delay](auto handler) {
          auto target = boost::asio::get_associated_executor(handler, ex_);
          auto shared = std::make_shared<decltype(handler)>(std::move(handler));
          impl_->wait(delay, [shared, target](bool cancelled) {
            boost::system::error_code ec;
            if (cancelled) ec = boost::asio::error::operation_aborted;
            boost::asio::dispatch(target, [shared, ec]() mutable { (*shared)(ec); });
          });
        },
        token);
  }

  void cancel() { impl_->cancel(); }
  const Executor& executor() const { return ex_; }

 private:
  std::shared_ptr<TimerImpl> impl_;
  Executor ex_;
};

}  // namespace kelvo::platform
