#include "platform/linux/kernel/rtnetlink_path_monitor.hpp"

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/post.hpp>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/posix_file.hpp"
#include "platform/network_path_tables.hpp"

namespace kelvo::platform {
namespace {

// Large enough for the kernel's dump chunks (it fills at most a few pages).
constexpr std::size_t kBufferSize = 64 * 1024;

using Fd = base::UniqueFd;

int openNetlink(unsigned groups) {
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (fd < 0) return -1;
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = groups;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Waits until `fd` is readable or `stop` is signalled; false on stop or error.
bool waitReadable(int fd, int stop, int timeoutMs) {
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || fds[1].revents != 0) return false;
    // An error (a receive-buffer overrun) counts too: the read clears it.
    return fds[0].revents != 0;
  }
}

// One dump request of `type` on the dump socket, read to its end.
bool dump(int fd, int stop, std::uint16_t type, std::uint32_t sequence, NetworkTables& tables,
          std::vector<std::uint8_t>& buffer) {
  struct {
    nlmsghdr header;
    rtgenmsg body;
  } request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtgenmsg));
  request.header.nlmsg_type = type;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = sequence;
  request.body.rtgen_family = AF_UNSPEC;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd, &request, request.header.nlmsg_len, 0,
               reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0) {
    return false;
  }
  for (;;) {
    const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), MSG_TRUNC);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The kernel answers at once; a few seconds without reply is a fault.
      if (!waitReadable(fd, stop, 5000)) return false;
      continue;
    }
    if (got <= 0 || static_cast<std::size_t>(got) > buffer.size()) return false;
    switch (readNetlinkDump({buffer.data(), static_cast<std::size_t>(got)}, sequence, tables)) {
      case NetlinkDumpStep::done:
        return true;
      case NetlinkDumpStep::failed:
        return false;
      case NetlinkDumpStep::more:
        break;
    }
  }
}

}  // namespace

struct RtnetlinkPathMonitor::Impl {
  // What the posted updates share with the monitor; `stopped` is set under the
  // mutex by the destructor, and each update runs under it.
  struct Delivery {
    std::recursive_mutex mutex;
    bool stopped = false;
    std::function<void(bool)> update;
  };

  std::mutex startMutex;
  bool started = false;
  Fd stopRead;
  Fd stopWrite;
  std::thread thread;
  std::shared_ptr<Delivery> delivery = std::make_shared<Delivery>();

  void post(const Executor& queue, bool usable) {
    boost::asio::post(queue, [delivery = delivery, usable] {
      std::lock_guard lock(delivery->mutex);
      if (!delivery->stopped) delivery->update(usable);
    });
  }

  void run(const Executor& queue) {
    const Fd events(openNetlink(RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR |
                                RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE));
    const Fd requests(openNetlink(0));
    std::vector<std::uint8_t> buffer(kBufferSize);
    std::uint32_t sequence = 0;

    const auto evaluate = [&]() -> std::optional<bool> {
      NetworkTables tables;
      for (const std::uint16_t type : {RTM_GETLINK, RTM_GETADDR, RTM_GETROUTE}) {
        if (!dump(requests.get(), stopRead.get(), type, ++sequence, tables, buffer)) {
          return std::nullopt;
        }
      }
      return networkPathUsable(tables);
    };

    if (!events.valid() || !requests.valid()) {
      post(queue, true);
      return;
    }
    std::optional<bool> last = evaluate();
    post(queue, last.value_or(true));
    for (;;) {
      if (!waitReadable(events.get(), stopRead.get(), -1)) return;
      // Drain the burst; an overrun (ENOBUFS) lost messages, and the dump
      // below reads the whole state anyway.
      for (;;) {
        const ssize_t got = ::recv(events.get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == ENOBUFS) continue;
        if (got <= 0) break;
      }
      const std::optional<bool> now = evaluate();
      if (now && now != last) {
        last = now;
        post(queue, *now);
      }
    }
  }
};

RtnetlinkPathMonitor::RtnetlinkPathMonitor() : impl_(std::make_unique<Impl>()) {}

RtnetlinkPathMonitor::~RtnetlinkPathMonitor() {
  if (impl_->thread.joinable()) {
    // Closing the write end wakes the thread's poll with a hang-up.
    impl_->stopWrite.reset();
    impl_->thread.join();
  }
  std::lock_guard lock(impl_->delivery->mutex);
  impl_->delivery->stopped = true;
}

void RtnetlinkPathMonitor::start(Executor queue, std::function<void(bool usable)> update) {
  std::lock_guard lock(impl_->startMutex);
  if (impl_->started) return;
  impl_->started = true;
  impl_->delivery->update = std::move(update);
  int stop[2];
  if (::pipe2(stop, O_CLOEXEC) != 0) {
    impl_->post(queue, true);
    return;
  }
  impl_->stopRead.reset(stop[0]);
  impl_->stopWrite.reset(stop[1]);
  impl_->thread = std::thread([impl = impl_.get(), queue = std::move(queue)] { impl->run(queue); });
}

}  // namespace kelvo::platform
