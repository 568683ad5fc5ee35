#pragma once

#include <cstddef>
#include <memory>

#include "platform/executor.hpp"

namespace kelvo::platform {

// One shared thread pool; each actor runs on its own strand of it, so an
// actor's work is serial while different actors run in parallel.
class ActorPool {
 public:
  explicit ActorPool(std::size_t threads = 2);
  ~ActorPool();
  ActorPool(const ActorPool&) = delete;
  ActorPool& operator=(const ActorPool&) = delete;

  // A new serial executor (strand) on the pool.
  Executor makeSerialExecutor();

  // Stops accepting work, abandons what is queued and joins the threads.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvo::platform
