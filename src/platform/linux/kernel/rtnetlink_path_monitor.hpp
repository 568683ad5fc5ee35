#pragma once

#include <memory>

#include "platform/network_path.hpp"

namespace kelvo::platform {

// The network path from the kernel's routing netlink.
//
// A thread of its own listens for link, address and route changes. After each
// burst of notifications (everything pending is read first) it dumps the
// links, addresses and routes afresh and decides with networkPathUsable(). The
// first answer is posted to the queue at start; later ones only when the
// answer changes. When netlink cannot be used at all, the path is reported
// usable once, so that nothing waits for a change that cannot be seen.
//
// The destructor stops the thread; once it has returned, no update runs (an
// update already running finishes first). Thread-safe.
class RtnetlinkPathMonitor final : public NetworkPathMonitor {
 public:
  RtnetlinkPathMonitor();
  ~RtnetlinkPathMonitor() override;
  RtnetlinkPathMonitor(const RtnetlinkPathMonitor&) = delete;
  RtnetlinkPathMonitor& operator=(const RtnetlinkPathMonitor&) = delete;

  void start(Executor queue, std::function<void(bool usable)> update) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvo::platform
