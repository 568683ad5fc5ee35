#include "platform/virtual_clock.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include <boost/asio/post.hpp>

namespace kelvo::platform {
namespace {

using namespace std::chrono_literals;
constexpr auto kDefaultWallStart = std::chrono::sys_days{std::chrono::year{2026} / 1 / 1};

}  // namespace

struct VirtualTime::Impl : std::enable_shared_from_this<VirtualTime::Impl> {
  class VirtualTimer;

  // One timeline: its current time and the waits registered on it, by due time.
  struct Line {
    Duration now{0};
    // (due, sequence) -> the timer and the id of its wait.
    std::map<std::pair<Duration, std::uint64_t>,
             std::pair<std::weak_ptr<VirtualTimer>, std::uint64_t>>
        waits;
  };

  class VirtualTimer : public TimerImpl, public std::enable_shared_from_this<VirtualTimer> {
   public:
    VirtualTimer(std::shared_ptr<Impl> time, Line& line, Executor ex)
        : time_(std::move(time)), line_(line), ex_(std::move(ex)) {}

    void wait(Duration delay, std::function<void(bool)> done) override {
      finish(true);
      std::lock_guard lock(time_->mutex);
      const std::uint64_t id = ++lastId_;
      pending_ = Pending{id, std::move(done)};
      const Duration due = saturatingAdd(line_.now, std::max(delay, Duration::zero()));
      line_.waits.emplace(std::make_pair(due, ++time_->sequence),
                          std::make_pair(weak_from_this(), id));
    }

    void cancel() override { finish(true); }

    // Called by the timeline (lock held) when the time goes away: the callback is
    // handed out to be destroyed outside the lock, without being called.
    std::function<void(bool)> abandon() {
      std::function<void(bool)> done;
      if (pending_) done = std::move(pending_->done);
      pending_.reset();
      return done;
    }

    // Called by the timeline (lock held) when wait `id` falls due.
    void fallDue(std::uint64_t id) {
      boost::asio::post(ex_, [self = shared_from_this(), id] {
        std::function<void(bool)> done;
        {
          std::lock_guard lock(self->time_->mutex);
          if (!self->pending_ || self->pending_->id != id) return;
          done = std::move(self->pending_->done);
          self->pending_.reset();
        }
        done(false);
      });
    }

   private:
    struct Pending {
      std::uint64_t id;
      std::function<void(bool)> done;
    };

    void finish(bool cancelled) {
      std::function<void(bool)> done;
      {
        std::lock_guard lock(time_->mutex);
        if (!pending_) return;
        done = std::move(pending_->done);
        // Remove the wait from the timeline so pendingWaits() stays exact.
        for (auto it = line_.waits.begin(); it != line_.waits.end(); ++it) {
          if (it->second.second == pending_->id && it->second.first.lock().get() == this) {
            line_.waits.erase(it);
            break;
          }
        }
        pending_.reset();
      }
      boost::asio::post(ex_, [done = std::move(done), cancelled] { done(cancelled); });
    }

    std::shared_ptr<Impl> time_;
    Line& line_;
    Executor ex_;
    std::optional<Pending> pending_;  // guarded by time_->mutex
    std::uint64_t lastId_ = 0;
  };

  class LineClock final : public Clock {
   public:
    LineClock(Impl& time, Line& line) : time_(time), line_(line) {}
    Duration now() const override {
      std::lock_guard lock(time_.mutex);
      return line_.now;
    }
    std::shared_ptr<TimerImpl> makeTimer(Executor ex) override {
      return std::make_shared<VirtualTimer>(time_.shared_from_this(), line_, std::move(ex));
    }

   private:
    Impl& time_;
    Line& line_;
  };

  class VirtualWall final : public WallClock {
   public:
    explicit VirtualWall(Impl& time) : time_(time) {}
    std::chrono::system_clock::time_point now() const override {
      std::lock_guard lock(time_.mutex);
      return time_.wallStart + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                   time_.continuousLine.now);
    }

   private:
    Impl& time_;
  };

  explicit Impl(std::chrono::system_clock::time_point start) : wallStart(start) {}

  // Advances the given lines together by `by`, delivering due waits in order.
  void advance(Duration by, bool monotonicToo, const std::function<void()>& settle) {
    std::unique_lock lock(mutex);
    const Duration target = saturatingAdd(continuousLine.now, by);
    const Duration offset = monotonicLine.now - continuousLine.now;
    for (;;) {
      // The earliest due wait of the moving lines, in continuous-line terms.
      std::optional<std::pair<Duration, Line*>> next;
      if (!continuousLine.waits.empty()) {
        next = {continuousLine.waits.begin()->first.first, &continuousLine};
      }
      if (monotonicToo && !monotonicLine.waits.empty()) {
        const Duration due = monotonicLine.waits.begin()->first.first - offset;
        if (!next || due < next->first) next = {due, &monotonicLine};
      }
      if (!next || next->first > target) break;
      const Duration at = std::max(next->first, continuousLine.now);
      continuousLine.now = at;
      if (monotonicToo) monotonicLine.now = at + offset;
      auto node = next->second->waits.extract(next->second->waits.begin());
      if (auto timer = node.mapped().first.lock()) timer->fallDue(node.mapped().second);
      if (settle) {
        lock.unlock();
        settle();
        lock.lock();
      }
    }
    continuousLine.now = target;
    if (monotonicToo) monotonicLine.now = target + offset;
  }

  mutable std::mutex mutex;
  std::uint64_t sequence = 0;
  std::chrono::system_clock::time_point wallStart;
  Line continuousLine;
  Line monotonicLine;
  LineClock continuous{*this, continuousLine};
  LineClock monotonic{*this, monotonicLine};
  VirtualWall wall{*this};
};

VirtualTime::VirtualTime() : VirtualTime(kDefaultWallStart) {}
VirtualTime::VirtualTime(std::chrono::system_clock::time_point wallStart)
    : impl_(std::make_shared<Impl>(wallStart)) {}
VirtualTime::~VirtualTime() {
  // Pending waits are dropped uncalled, as an io_context drops its handlers:
  // a coroutine still waiting is destroyed instead of leaking with its Timer.
  std::vector<std::shared_ptr<Impl::VirtualTimer>> timers;
  std::vector<std::function<void(bool)>> dropped;
  {
    std::lock_guard lock(impl_->mutex);
    for (auto* line : {&impl_->continuousLine, &impl_->monotonicLine}) {
      for (auto& [due, wait] : line->waits) {
        if (auto timer = wait.first.lock()) {
          dropped.push_back(timer->abandon());
          timers.push_back(std::move(timer));
        }
      }
      line->waits.clear();
    }
  }
  dropped.clear();
  timers.clear();
}

Clock& VirtualTime::continuous() {
  return impl_->continuous;
}
Clock& VirtualTime::monotonic() {
  return impl_->monotonic;
}
WallClock& VirtualTime::wall() {
  return impl_->wall;
}

void VirtualTime::advance(Duration by, const std::function<void()>& settle) {
  impl_->advance(by, true, settle);
}

void VirtualTime::advanceWhileAsleep(Duration by, const std::function<void()>& settle) {
  impl_->advance(by, false, settle);
}

std::size_t VirtualTime::pendingWaits() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->continuousLine.waits.size() + impl_->monotonicLine.waits.size();
}

}  // namespace kelvo::platform
