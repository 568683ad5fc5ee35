#include "platform/dedicated_thread.hpp"

#include <optional>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace kelvo::platform {

// Shared with the thread, which may outlive the object while a call returns.
struct DedicatedThread::Context {
  boost::asio::io_context io{1};
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work{
      io.get_executor()};
};

DedicatedThread::DedicatedThread()
    : context_(std::make_shared<Context>()), thread_([context = context_] { context->io.run(); }) {}

DedicatedThread::~DedicatedThread() {
  context_->work.reset();
  context_->io.stop();
  thread_.detach();
}

Executor DedicatedThread::executor() const {
  return context_->io.get_executor();
}

}  // namespace kelvo::platform
