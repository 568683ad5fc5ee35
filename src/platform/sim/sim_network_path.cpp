#include "platform/sim/sim_network_path.hpp"

#include <utility>

#include <boost/asio/post.hpp>

namespace kelvo::platform {

void SimNetworkPathMonitor::start(Executor queue, std::function<void(bool usable)> update) {
  std::lock_guard lock(mutex_);
  if (queue_) return;
  queue_ = std::move(queue);
  update_ = std::move(update);
  boost::asio::post(*queue_, [update = update_, usable = usable_] { update(usable); });
}

bool SimNetworkPathMonitor::started() const {
  std::lock_guard lock(mutex_);
  return queue_.has_value();
}

bool SimNetworkPathMonitor::usable() const {
  std::lock_guard lock(mutex_);
  return usable_;
}

void SimNetworkPathMonitor::setUsable(bool usable) {
  std::lock_guard lock(mutex_);
  usable_ = usable;
  // Posting under the lock keeps updates in the order of the calls.
  if (queue_) boost::asio::post(*queue_, [update = update_, usable] { update(usable); });
}

}  // namespace kelvo::platform
