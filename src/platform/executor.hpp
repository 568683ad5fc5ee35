#pragma once

#include <boost/asio/any_io_executor.hpp>

namespace kelvo::platform {

// The one executor type of the program. It type-erases the main thread (Qt's
// event loop in the program, an io_context in tests) and the serial executors
// of the actors, so core code never names Qt.
using Executor = boost::asio::any_io_executor;

}  // namespace kelvo::platform
