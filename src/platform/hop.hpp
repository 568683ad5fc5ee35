#pragma once

// Coroutine helpers for moving work between executors. Include only where
// coroutines are used: these headers are expensive to compile.

#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/clock.hpp"
#include "platform/executor.hpp"
#include "platform/task.hpp"

namespace kelvo::platform {

// Runs the coroutine function `work` on `target` and resumes the awaiting
// coroutine on its own executor with the result (or the exception). This is
// how a coroutine "hops": co_await post(...) would not move it.
//   int n = co_await runOn(actor, [&]() -> Task<int> { co_return count(); });
// `work` is kept alive by the spawned coroutine, so capturing by reference is
// safe while the caller awaits.
template <class F>
auto runOn(const Executor& target, F&& work) {
  return boost::asio::co_spawn(target, std::forward<F>(work), boost::asio::use_awaitable);
}

// Starts the coroutine function `work` on `target` without waiting for it.
// An exception that escapes it ends that coroutine only.
template <class F>
void spawn(const Executor& target, F&& work) {
  boost::asio::co_spawn(target, std::forward<F>(work), boost::asio::detached);
}

// Waits on `timer`: true when the delay passed, false when the wait was
// cancelled or replaced.
inline Task<bool> sleepFor(Timer& timer, Duration delay) {
  auto [ec] = co_await timer.asyncWait(delay, boost::asio::as_tuple(boost::asio::use_awaitable));
  co_return !ec;
}

}  // namespace kelvo::platform
