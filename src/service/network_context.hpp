#pragma once

#include <memory>

#include "platform/executor.hpp"

namespace kelvo {

// The network thread: one io_context run by one thread of its own. Sockets to
// the service (WebSocket, HTTP) do their I/O here and deliver their results to
// their owners' executors, so a slow owner never delays a pong or a close.
// Create it before, and destroy it after, every socket that uses it.
class NetworkContext {
 public:
  NetworkContext();
  ~NetworkContext();
  NetworkContext(const NetworkContext&) = delete;
  NetworkContext& operator=(const NetworkContext&) = delete;

  // The executor of the network thread. Sockets make their own strands on it.
  platform::Executor executor() const;

  // Stops the thread and joins it; work not yet run is abandoned. Idempotent.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvo
