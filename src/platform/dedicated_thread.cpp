#include "platform/dedicated_thread.hpp"

#include <boost/asio/thread_pool.hpp>

namespace kelvo::platform {

struct DedicatedThread::Impl {
  boost::asio::thread_pool pool{1};
};

DedicatedThread::DedicatedThread() : impl_(std::make_unique<Impl>()) {}

DedicatedThread::~DedicatedThread() {
  impl_->pool.stop();
  impl_->pool.join();
}

Executor DedicatedThread::executor() const {
  return impl_->pool.get_executor();
}

}  // namespace kelvo::platform
