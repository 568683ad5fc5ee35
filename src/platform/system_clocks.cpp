#include "platform/system_clocks.hpp"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

namespace kelvo::platform {
namespace {

Duration readClock(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// One timer: a timerfd watched on the clocks' thread. The pending wait itself
// (its id and callback) lives on the owner's executor; the watcher only reports
// "wait N fell due", which the owner ignores when N is no longer pending.
// The watch holds the timer, so disarming also ends the watch: otherwise a
// cancelled timer, and its descriptor, would live as long as the clocks.
// When no timerfd can be had (descriptors used up), a steady timer of the
// clocks' context stands in: it needs no descriptor of its own, and a wait
// must never fall due early.
class TimerFd : public TimerImpl, public std::enable_shared_from_this<TimerFd> {
 public:
  TimerFd(boost::asio::io_context& io, clockid_t id, SystemClocks::TimerFdMaker makeFd, Executor ex)
      : io_(io), clockId_(id), makeFd_(makeFd), ex_(std::move(ex)) {
    fd_.emplace(io);
    fallback_.emplace(io);
  }

  ~TimerFd() override = default;

  void wait(Duration delay, std::function<void(bool)> done) override {
    finishPending(true);
    std::uint64_t id = 0;
    {
      std::lock_guard lock(mutex_);
      if (abandoned_) return;  // the clocks are gone: the wait never falls due
      id = ++lastId_;
      pending_ =
          Pending{id, std::move(done),
                  boost::asio::prefer(ex_, boost::asio::execution::outstanding_work.tracked)};
    }
    const Duration due = saturatingAdd(readClock(clockId_), std::max(delay, Duration::zero()));
    boost::asio::post(io_, [self = shared_from_this(), id, due] { self->arm(id, due); });
  }

  void cancel() override {
    if (!finishPending(true)) return;
    boost::asio::post(io_, [self = shared_from_this()] { self->disarm(); });
  }

  struct Pending {
    std::uint64_t id;
    std::function<void(bool)> done;
    Executor work;  // keeps the owner's context running while the wait is pending
  };

  // Abandons the pending wait without calling it: the clocks are going away, and
  // their thread has ended. Dropping the callback outside the lock breaks the cycle
  // between a waiting coroutine's frame, which owns the Timer, and the callback that
  // owns the frame. The descriptor goes now, while its io_context exists: a Timer may
  // outlive the clocks (a frame still queued on a loop that ends after them), and
  // from here on neither its waits nor its destruction touch the clocks.
  void abandon() {
    std::optional<Pending> dropped;
    {
      std::lock_guard lock(mutex_);
      dropped.swap(pending_);
      abandoned_ = true;
    }
    fd_.reset();
    fallback_.reset();
  }

 private:
  // Completes the pending wait (if any, and if it is `onlyId` when given).
  // The wait's hold on the owner's context ends only once its completion is queued there:
  // a context with no other work would otherwise stop first and never run it.
  bool finishPending(bool cancelled, std::optional<std::uint64_t> onlyId = std::nullopt) {
    std::optional<Pending> finished;
    {
      std::lock_guard lock(mutex_);
      if (!pending_ || (onlyId && pending_->id != *onlyId)) return false;
      finished.swap(pending_);
    }
    boost::asio::post(ex_, [done = std::move(finished->done), cancelled] { done(cancelled); });
    return true;
  }

  // --- on the clocks' thread ---
  void arm(std::uint64_t id, Duration due) {
    armedId_ = id;
    fallback_->cancel();
    if (!fd_->is_open()) {
      const int fd = makeFd_(clockId_, TFD_NONBLOCK | TFD_CLOEXEC);
      if (fd < 0) return armFallback(id, due);
      fd_->assign(fd);
    }
    itimerspec expiry{};
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(due);
    expiry.it_value.tv_sec = static_cast<time_t>(secs.count());
    expiry.it_value.tv_nsec = static_cast<long>((due - secs).count());
    if (expiry.it_value.tv_sec == 0 && expiry.it_value.tv_nsec == 0) expiry.it_value.tv_nsec = 1;
    if (timerfd_settime(fd_->native_handle(), TFD_TIMER_ABSTIME, &expiry, nullptr) != 0) {
      return armFallback(id, due);
    }
    watch();
  }

  // Counts on the steady clock, which stops during a suspend: a continuous wait
  // may then fall due late, never early.
  void armFallback(std::uint64_t id, Duration due) {
    fallback_->expires_after(std::max(due - readClock(clockId_), Duration::zero()));
    fallback_->async_wait([self = shared_from_this(), id](boost::system::error_code ec) {
      if (ec || self->armedId_ != id) return;
      self->armedId_.reset();
      self->fallDue(id);
    });
  }

  void disarm() {
    armedId_.reset();
    fallback_->cancel();
    if (!fd_->is_open()) return;
    itimerspec off{};
    timerfd_settime(fd_->native_handle(), 0, &off, nullptr);
    boost::system::error_code ignored;
    fd_->cancel(ignored);  // ends the watch, which lets go of this timer
  }

  void watch() {
    if (watching_) return;
    watching_ = true;
    fd_->async_wait(boost::asio::posix::stream_descriptor::wait_read,
                    [self = shared_from_this()](boost::system::error_code ec) {
                      self->watching_ = false;
                      if (ec) {
                        // Cancelled by a disarm; a wait armed since needs a new watch.
                        if (ec == boost::asio::error::operation_aborted && self->armedId_) {
                          self->watch();
                        }
                        return;
                      }
                      std::uint64_t expirations = 0;
                      // A re-arm since the readiness resets the count: EAGAIN, keep watching.
                      if (::read(self->fd_->native_handle(), &expirations, sizeof expirations) ==
                              static_cast<ssize_t>(sizeof expirations) &&
                          self->armedId_) {
                        const auto id = *self->armedId_;
                        self->armedId_.reset();
                        self->fallDue(id);
                      }
                      if (self->armedId_) self->watch();
                    });
  }

  void fallDue(std::uint64_t id) {
    boost::asio::post(ex_, [self = shared_from_this(), id] { self->finishPending(false, id); });
  }

  boost::asio::io_context& io_;
  const clockid_t clockId_;
  const SystemClocks::TimerFdMaker makeFd_;
  const Executor ex_;
  std::mutex mutex_;
  std::optional<Pending> pending_;  // guarded by mutex_
  std::uint64_t lastId_ = 0;        // guarded by mutex_
  bool abandoned_ = false;          // guarded by mutex_
  // Clocks' thread only (and `abandon` once that thread has ended).
  std::optional<boost::asio::posix::stream_descriptor> fd_;
  std::optional<boost::asio::steady_timer> fallback_;
  std::optional<std::uint64_t> armedId_;
  bool watching_ = false;
};

class SystemClock final : public Clock {
 public:
  SystemClock(boost::asio::io_context& io, clockid_t id, SystemClocks::TimerFdMaker makeFd)
      : io_(io), id_(id), makeFd_(makeFd) {}
  Duration now() const override { return readClock(id_); }
  std::shared_ptr<TimerImpl> makeTimer(Executor ex) override {
    auto timer = std::make_shared<TimerFd>(io_, id_, makeFd_, std::move(ex));
    std::lock_guard lock(mutex_);
    std::erase_if(timers_, [](const auto& weak) { return weak.expired(); });
    timers_.push_back(timer);
    return timer;
  }
  void abandonAll() {
    std::vector<std::weak_ptr<TimerFd>> timers;
    {
      std::lock_guard lock(mutex_);
      timers.swap(timers_);
    }
    for (const auto& weak : timers) {
      if (auto timer = weak.lock()) timer->abandon();
    }
  }

 private:
  boost::asio::io_context& io_;
  clockid_t id_;
  SystemClocks::TimerFdMaker makeFd_;
  std::mutex mutex_;
  std::vector<std::weak_ptr<TimerFd>> timers_;
};

class SystemWallClock final : public WallClock {
 public:
  std::chrono::system_clock::time_point now() const override {
    return std::chrono::system_clock::now();
  }
};

}  // namespace

struct SystemClocks::Impl {
  explicit Impl(TimerFdMaker makeFd)
      : continuous(io, CLOCK_BOOTTIME, makeFd), monotonic(io, CLOCK_MONOTONIC, makeFd) {}
  boost::asio::io_context io{1};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{io.get_executor()};
  SystemClock continuous;
  SystemClock monotonic;
  SystemWallClock wall;
  std::thread thread{[this] { io.run(); }};
};

SystemClocks::SystemClocks(TimerFdMaker makeTimerFd)
    : impl_(std::make_unique<Impl>(makeTimerFd ? makeTimerFd : &::timerfd_create)) {}

SystemClocks::~SystemClocks() {
  impl_->guard.reset();
  impl_->io.stop();
  impl_->thread.join();
  impl_->continuous.abandonAll();
  impl_->monotonic.abandonAll();
}

Clock& SystemClocks::continuous() {
  return impl_->continuous;
}
Clock& SystemClocks::monotonic() {
  return impl_->monotonic;
}
WallClock& SystemClocks::wall() {
  return impl_->wall;
}

}  // namespace kelvo::platform
