#pragma once

// The coroutine type, without the helpers that start or move coroutines (hop.hpp): headers that
// only declare coroutines include this one.

#include <boost/asio/awaitable.hpp>

#include "platform/executor.hpp"

namespace kelvo::platform {

template <class T = void>
using Task = boost::asio::awaitable<T, Executor>;

}  // namespace kelvo::platform
