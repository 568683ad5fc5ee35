#include "platform/actor_pool.hpp"

#include <algorithm>

#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

namespace kelvo::platform {

struct ActorPool::Impl {
  explicit Impl(std::size_t threads) : pool(std::max<std::size_t>(threads, 1)) {}
  boost::asio::thread_pool pool;
};

ActorPool::ActorPool(std::size_t threads) : impl_(std::make_unique<Impl>(threads)) {}

ActorPool::~ActorPool() {
  stop();
}

Executor ActorPool::makeSerialExecutor() {
  return boost::asio::make_strand(impl_->pool.get_executor());
}

void ActorPool::stop() {
  impl_->pool.stop();
  impl_->pool.join();
}

}  // namespace kelvo::platform
