#pragma once

#include <functional>

#include "platform/executor.hpp"

namespace kelvo::platform {

// Watches whether the network can be used: some interface other than loopback
// is up and has a route or an address beyond its own link.
class NetworkPathMonitor {
 public:
  virtual ~NetworkPathMonitor() = default;

  // Starts watching, once. `update` runs on `queue` (a serial executor) with
  // whether the path is usable: first with the state at start, then after each
  // change the system reports (a repeated value may come again).
  virtual void start(Executor queue, std::function<void(bool usable)> update) = 0;
};

}  // namespace kelvo::platform
