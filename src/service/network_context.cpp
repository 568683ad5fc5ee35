#include "service/network_context.hpp"

#include <optional>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <pthread.h>

namespace kelvo {

struct NetworkContext::Impl {
  // Hint 1: only the network thread runs this context (posting from others stays safe).
  boost::asio::io_context io{1};
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work{
      io.get_executor()};
  std::thread thread;
};

NetworkContext::NetworkContext() : impl_(std::make_unique<Impl>()) {
  impl_->thread = std::thread([io = &impl_->io] {
    pthread_setname_np(pthread_self(), "kelvo-net");
    io->run();
  });
}

NetworkContext::~NetworkContext() {
  stop();
}

platform::Executor NetworkContext::executor() const {
  return impl_->io.get_executor();
}

void NetworkContext::stop() {
  impl_->work.reset();
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

}  // namespace kelvo
