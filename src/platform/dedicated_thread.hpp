#pragma once

#include <memory>

#include "platform/executor.hpp"

namespace kelvo::platform {

// A thread of its own that runs what is posted to its executor, one thing at a time: for calls
// that may block it for seconds or minutes (the keyring and its prompts), which on the shared
// actor pool would hold up every actor. Destroying it abandons what is still queued and waits
// for what runs.
class DedicatedThread {
 public:
  DedicatedThread();
  ~DedicatedThread();
  DedicatedThread(const DedicatedThread&) = delete;
  DedicatedThread& operator=(const DedicatedThread&) = delete;

  Executor executor() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvo::platform
