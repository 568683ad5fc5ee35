#pragma once

#include <functional>
#include <thread>

namespace kelvo::platform {

// A thread of its own that reads an X connection's events as they come, whatever other threads
// are doing: it calls `readable` each time the connection's socket has data, until it is stopped
// or the connection fails. `readable` takes whatever lock guards the connection.
class XEventReader {
 public:
  XEventReader() = default;
  ~XEventReader() { stop(); }
  XEventReader(const XEventReader&) = delete;
  XEventReader& operator=(const XEventReader&) = delete;

  // Starts reading socket `fd`. False when no thread could be started (nothing to wake it with).
  bool start(int fd, std::function<void()> readable);
  // Returns once the thread has ended: `readable` runs no more.
  void stop();
  bool running() const { return thread_.joinable(); }

 private:
  void read(int fd, const std::function<void()>& readable) const;

  int wakeFd_ = -1;
  std::thread thread_;
};

}  // namespace kelvo::platform
