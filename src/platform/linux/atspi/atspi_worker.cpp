#include "platform/linux/atspi/atspi_worker.hpp"

#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <atspi/atspi.h>

#include "platform/linux/gio/glib_ptr.hpp"

namespace kelvo::platform::atspi {
namespace {

thread_local bool onWorker = false;

}  // namespace

struct Worker::Impl {
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  std::thread thread;

  ~Impl() {
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }
};

Worker::Worker() : impl_(std::make_unique<Impl>()) {
  std::promise<bool> ready;
  auto started = ready.get_future();
  impl_->thread = std::thread([impl = impl_.get(), &ready] {
    onWorker = true;
    g_main_context_push_thread_default(impl->context);
    // 0: connected, 1: connected before; anything else: no accessibility bus answered, and
    // libatspi keeps no connection (handing it a context then aborts in libdbus).
    const bool bus = atspi_init() <= 1;
    // The bus connection's events are dispatched here, never where the default context runs.
    if (bus) atspi_set_main_context(impl->context);
    glib::ObjectPtr<AtspiAccessible> desktop(bus ? atspi_get_desktop(0) : nullptr);
    ready.set_value(desktop != nullptr);
    desktop.reset();
    g_main_loop_run(impl->loop);
    g_main_context_pop_thread_default(impl->context);
  });
  connected_ = started.get();
}

Worker::~Worker() {
  stop();
}

void Worker::stop() {
  if (!impl_ || !impl_->thread.joinable()) return;
  g_main_loop_quit(impl_->loop);
  if (onWorker) {
    // The last handle on an element went on the worker itself: the thread ends once this work
    // returns, still using its loop, which is left to it.
    impl_->thread.detach();
    (void)impl_.release();
    return;
  }
  impl_->thread.join();
}

bool Worker::onWorkerThread() {
  return onWorker;
}

void Worker::run(const std::function<void()>& work) {
  if (onWorker) {
    work();
    return;
  }
  if (!impl_ || !impl_->thread.joinable()) throw std::runtime_error("accessibility worker stopped");
  struct Job {
    const std::function<void()>* work;
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::exception_ptr error;
  } job{&work, {}, {}, false, nullptr};
  g_main_context_invoke(
      impl_->context,
      [](gpointer data) -> gboolean {
        auto* j = static_cast<Job*>(data);
        try {
          (*j->work)();
        } catch (...) {
          j->error = std::current_exception();
        }
        std::lock_guard lock(j->mutex);
        j->done = true;
        j->cv.notify_one();
        return G_SOURCE_REMOVE;
      },
      &job);
  std::unique_lock lock(job.mutex);
  job.cv.wait(lock, [&] { return job.done; });
  if (job.error) std::rethrow_exception(job.error);
}

void Worker::release(void* object) {
  if (object == nullptr || !impl_) return;
  if (onWorker) {
    g_object_unref(object);
    return;
  }
  g_main_context_invoke(
      impl_->context,
      [](gpointer data) -> gboolean {
        g_object_unref(data);
        return G_SOURCE_REMOVE;
      },
      object);
}

}  // namespace kelvo::platform::atspi
