#pragma once

#include <memory>
#include <thread>

#include "platform/executor.hpp"

namespace kelvo::platform {

// A thread of its own that runs what is posted to its executor, one thing at a time: for calls
// that may block it for seconds or minutes (the keyring and its prompts), which on the shared
// actor pool would hold up every actor.
//
// Destroying it abandons what is still queued and does not wait for what runs: the thread ends
// by itself once that returns. So a quit never waits for a call it no longer needs; what a call
// still running uses must outlive it (the program's own end, or objects the call owns).
class DedicatedThread {
 public:
  DedicatedThread();
  ~DedicatedThread();
  DedicatedThread(const DedicatedThread&) = delete;
  DedicatedThread& operator=(const DedicatedThread&) = delete;

  Executor executor() const;

 private:
  struct Context;
  std::shared_ptr<Context> context_;
  std::thread thread_;
};

}  // namespace kelvo::platform
