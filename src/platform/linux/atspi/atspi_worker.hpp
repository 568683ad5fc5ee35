#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace kelvo::platform::atspi {

// The one thread libatspi is used on (it is not thread-safe). It connects to the accessibility
// bus at start, then runs a GLib main context of its own, never the default one, which
// dispatches the bus's events between calls (they keep libatspi's cache current). Work from
// other threads is queued there and waited for.
//
// libatspi attaches the peer-to-peer connections it opens to applications to GLib's default
// main context; those replies are read only by libatspi's own waits on this thread, as long as
// no other thread iterates that context (see QtMainLoop::useOwnEventDispatcher).
class Worker {
 public:
  Worker();
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Ends the thread; work queued after (or still queued) is not run. Idempotent.
  void stop();
  // Whether libatspi reached the accessibility bus.
  bool connected() const { return connected_; }
  static bool onWorkerThread();

  // Runs `work` on the worker and waits for it; at once when already there. Exceptions from
  // `work` reach the caller.
  void run(const std::function<void()>& work);

  template <class F>
  auto call(F&& f) -> std::invoke_result_t<F&> {
    using Result = std::invoke_result_t<F&>;
    if (onWorkerThread()) return f();
    std::optional<Result> result;
    run([&] { result.emplace(f()); });
    return std::move(*result);
  }

  // Drops one reference on a libatspi object on the worker (the last one runs libatspi code),
  // without waiting.
  void release(void* object);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool connected_ = false;
};

}  // namespace kelvo::platform::atspi
