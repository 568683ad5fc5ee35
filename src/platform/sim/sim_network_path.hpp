#pragma once

#include <functional>
#include <mutex>
#include <optional>

#include "platform/network_path.hpp"

namespace kelvo::platform {

// The simulated network path, usable unless a test says otherwise. Thread-safe.
class SimNetworkPathMonitor final : public NetworkPathMonitor {
 public:
  explicit SimNetworkPathMonitor(bool usable = true) : usable_(usable) {}

  // Posts the current state to `queue` at once; later calls are ignored.
  void start(Executor queue, std::function<void(bool usable)> update) override;

  bool started() const;
  bool usable() const;
  // Changes the state and, once started, posts it to the queue (also when it
  // did not change, as a real path may repeat itself).
  void setUsable(bool usable);

 private:
  mutable std::mutex mutex_;
  bool usable_;
  std::optional<Executor> queue_;
  std::function<void(bool)> update_;
};

}  // namespace kelvo::platform
