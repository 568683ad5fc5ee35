#pragma once

#include <memory>
#include <utility>

#include <boost/asio/execution.hpp>
#include <boost/asio/execution_context.hpp>

#include "platform/executor.hpp"

namespace kelvo::platform {

// Qt's event loop as an Asio executor: work given to it runs on the thread of
// the QCoreApplication, as an event. Create one QtMainLoop on the main thread
// after the application object and keep it until the event loop has ended.
class QtMainLoop {
 public:
  // Type-erased, move-only unit of work.
  struct Work {
    virtual ~Work() = default;
    virtual void run() = 0;
  };

  // Call before the QApplication exists. Qt then waits on its own event dispatcher instead of
  // iterating GLib's default main context: libatspi attaches its peer-to-peer D-Bus
  // connections to that context and reads their replies on its own worker thread, so a main
  // thread dispatching the same context would take those replies away from it. Nothing on the
  // main thread needs GLib's loop (QtDBus has its own thread, libsecret waits in private
  // contexts); GTK's native dialogs would, so Qt's own dialogs are used.
  static void useOwnEventDispatcher();

  QtMainLoop();
  ~QtMainLoop();
  QtMainLoop(const QtMainLoop&) = delete;
  QtMainLoop& operator=(const QtMainLoop&) = delete;

  Executor executor();
  // Queues `work` for the event loop; safe from any thread. An exception escaping `work` is
  // written to standard error and the loop goes on.
  void post(std::unique_ptr<Work> work);
  boost::asio::execution_context& context() { return context_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  boost::asio::execution_context context_;
};

class QtMainExecutor {
 public:
  explicit QtMainExecutor(QtMainLoop& loop) noexcept : loop_(&loop) {}

  boost::asio::execution_context& query(boost::asio::execution::context_t) const noexcept {
    return loop_->context();
  }
  static constexpr boost::asio::execution::blocking_t query(
      boost::asio::execution::blocking_t) noexcept {
    return boost::asio::execution::blocking.never;
  }
  QtMainExecutor require(boost::asio::execution::blocking_t::never_t) const noexcept {
    return *this;
  }

  template <class F>
  void execute(F&& f) const {
    struct Holder final : QtMainLoop::Work {
      explicit Holder(std::decay_t<F>&& fn) : fn(std::move(fn)) {}
      void run() override { fn(); }
      std::decay_t<F> fn;
    };
    loop_->post(std::make_unique<Holder>(std::decay_t<F>(std::forward<F>(f))));
  }

  friend bool operator==(const QtMainExecutor& a, const QtMainExecutor& b) noexcept {
    return a.loop_ == b.loop_;
  }
  friend bool operator!=(const QtMainExecutor& a, const QtMainExecutor& b) noexcept {
    return !(a == b);
  }

 private:
  QtMainLoop* loop_;
};

}  // namespace kelvo::platform
