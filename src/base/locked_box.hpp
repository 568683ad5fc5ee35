#pragma once

#include <mutex>
#include <utility>

namespace kelvo {

// One value shared between threads. Every read copies the value out and every
// write replaces it, each in one short critical section; the lock is never held
// while caller code runs (but for the short change of update()), so a held closure
// is copied out and run afterwards.
template <class Value>
class LockedBox final {
 public:
  explicit LockedBox(Value initial) : value_(std::move(initial)) {}

  LockedBox(const LockedBox&) = delete;
  LockedBox& operator=(const LockedBox&) = delete;

  // A copy of the held value.
  Value value() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

  // Replaces the held value. The old value is released while the lock is held,
  // so its destructor must not touch this box.
  void set(Value replacement) {
    std::lock_guard lock(mutex_);
    [[maybe_unused]] Value old = std::exchange(value_, std::move(replacement));
  }  // `old` is destroyed here, before the lock is released.

  // Read, change the copy outside the lock, write back: two critical sections,
  // NOT atomic as a whole. A box changed this way must have one writing thread
  // (or serial executor), or concurrent changes can be lost.
  template <class Change>
  void change(Change&& apply) {
    Value copy = value();
    std::forward<Change>(apply)(copy);
    set(std::move(copy));
  }

  // Changes the held value in place in one critical section, for a box that several threads
  // write: no change is lost. `apply` runs under the lock, so it must be short, must not throw
  // and must not touch this box. Returns what `apply` returns.
  template <class Change>
  auto update(Change&& apply) {
    std::lock_guard lock(mutex_);
    return std::forward<Change>(apply)(value_);
  }

 private:
  mutable std::mutex mutex_;
  Value value_;
};

}  // namespace kelvo
