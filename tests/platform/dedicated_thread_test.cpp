#include "platform/dedicated_thread.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

namespace kelvo::platform {
namespace {

using namespace std::chrono_literals;

// The program's end does not wait for a call under way (a keyring that does not answer): the
// object goes at once, what was queued behind the call never runs, and the call ends on its own.
TEST(DedicatedThreadTest, GoingAwayDoesNotWaitForTheCallUnderWay) {
  auto thread = std::make_unique<DedicatedThread>();
  std::promise<void> began;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> ended = false;
  std::atomic<bool> queuedRan = false;
  boost::asio::post(thread->executor(), [&began, released, &ended] {
    began.set_value();
    released.wait();
    ended = true;
  });
  boost::asio::post(thread->executor(), [&queuedRan] { queuedRan = true; });
  began.get_future().wait();

  auto destroyed = std::async(std::launch::async, [&thread] { thread.reset(); });
  const bool atOnce = destroyed.wait_for(5s) == std::future_status::ready;
  release.set_value();
  destroyed.wait();
  EXPECT_TRUE(atOnce) << "waited for the call under way";
  for (int i = 0; i < 500 && !ended; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(ended);
  EXPECT_FALSE(queuedRan);
}

}  // namespace
}  // namespace kelvo::platform
