#pragma once

#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "platform/hop.hpp"

namespace kelvo::testing {

// Runs `task` on `io` until it ends and gives its result, or throws what it threw.
template <class T>
T awaitTask(boost::asio::io_context& io, platform::Task<T> task) {
  std::optional<T> result;
  std::exception_ptr failure;
  boost::asio::co_spawn(io, std::move(task), [&](std::exception_ptr error, T value) {
    failure = error;
    if (!error) result = std::move(value);
  });
  io.restart();
  io.run();
  if (failure) std::rethrow_exception(failure);
  if (!result) throw std::runtime_error("the task did not finish");
  return std::move(*result);
}

inline void awaitTask(boost::asio::io_context& io, platform::Task<void> task) {
  bool done = false;
  std::exception_ptr failure;
  boost::asio::co_spawn(io, std::move(task), [&](std::exception_ptr error) {
    failure = error;
    done = true;
  });
  io.restart();
  io.run();
  if (failure) std::rethrow_exception(failure);
  if (!done) throw std::runtime_error("the task did not finish");
}

}  // namespace kelvo::testing
