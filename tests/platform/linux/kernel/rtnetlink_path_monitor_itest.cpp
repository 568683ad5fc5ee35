#include <chrono>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include "platform/actor_pool.hpp"
#include "platform/linux/kernel/rtnetlink_path_monitor.hpp"

namespace kelvo::platform {
namespace {

// An answer found without netlink: some interface other than loopback is up
// and running with an address beyond loopback and link-local.
bool usableByInterfaceList() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  bool usable = false;
  for (const ifaddrs* entry = list; entry != nullptr && !usable; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
    if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_RUNNING) == 0) continue;
    if (entry->ifa_addr->sa_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
      const std::uint32_t host = ntohl(in->sin_addr.s_addr);
      usable = (host >> 16) != 0xA9FE && (host >> 24) != 127;  // not 169.254/16, not 127/8
    } else if (entry->ifa_addr->sa_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
      usable = !IN6_IS_ADDR_LINKLOCAL(&in6->sin6_addr) && !IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
    }
  }
  ::freeifaddrs(list);
  return usable;
}

TEST(RtnetlinkPathMonitor, FirstUpdateTellsTheStateAtStartOnTheGivenQueue) {
  ActorPool pool(2);
  RtnetlinkPathMonitor monitor;
  std::promise<std::pair<bool, std::thread::id>> first;
  bool once = false;
  monitor.start(pool.makeSerialExecutor(), [&](bool usable) {
    if (std::exchange(once, true)) return;
    first.set_value({usable, std::this_thread::get_id()});
  });
  auto answer = first.get_future();
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const auto [usable, thread] = answer.get();
  EXPECT_EQ(usable, usableByInterfaceList());
  EXPECT_NE(thread, std::this_thread::get_id());
}

TEST(RtnetlinkPathMonitor, NoUpdateRunsOnceTheMonitorIsDestroyed) {
  boost::asio::io_context queue;
  int updates = 0;
  {
    RtnetlinkPathMonitor monitor;
    monitor.start(queue.get_executor(), [&](bool) { ++updates; });
    // The monitor's thread posts its first answer before it stops, so the
    // answer is queued by the time the destructor returns: it must not run.
  }
  queue.run();
  EXPECT_EQ(updates, 0);
}

}  // namespace
}  // namespace kelvo::platform
