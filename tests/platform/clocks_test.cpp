#include <cerrno>
#include <filesystem>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "platform/hop.hpp"
#include "platform/system_clocks.hpp"
#include "platform/virtual_clock.hpp"

namespace kelvo::platform {
namespace {

using namespace std::chrono_literals;
using boost::asio::io_context;
using boost::system::error_code;

struct VirtualClockTest : ::testing::Test {
  io_context io;
  VirtualTime time;
  std::function<void()> settle = [this] {
    io.restart();
    io.poll();
  };
};

TEST_F(VirtualClockTest, FifteenSecondTimerFiresAtOnceWhenAdvanced) {
  std::optional<bool> result;
  spawn(io.get_executor(), [&]() -> Task<> {
    Timer timer(time.continuous(), co_await boost::asio::this_coro::executor);
    result = co_await sleepFor(timer, 15s);
  });
  settle();
  time.advance(15s - 1ns, settle);
  EXPECT_FALSE(result) << "fired early";
  time.advance(1ns, settle);
  ASSERT_TRUE(result);
  EXPECT_TRUE(*result);
  EXPECT_EQ(time.continuous().now(), 15s);
}

TEST_F(VirtualClockTest, CancelledOrReplacedWaitCompletesAborted) {
  Timer timer(time.continuous(), io.get_executor());
  std::vector<error_code> results;
  auto record = [&](error_code ec) { results.push_back(ec); };
  timer.asyncWait(10s, record);
  timer.asyncWait(20s, record);  // replaces the first
  settle();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0], boost::asio::error::operation_aborted);
  timer.cancel();
  time.advance(30s, settle);
  settle();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[1], boost::asio::error::operation_aborted);
  EXPECT_EQ(time.pendingWaits(), 0u);
}

TEST_F(VirtualClockTest, PeriodicLoopFiresEachPeriodWithinOneAdvance) {
  std::vector<Duration> ticks;
  spawn(io.get_executor(), [&]() -> Task<> {
    Timer timer(time.continuous(), co_await boost::asio::this_coro::executor);
    for (;;) {
      ticks.push_back(time.continuous().now());
      if (!co_await sleepFor(timer, 15s)) co_return;
    }
  });
  settle();
  time.advance(60s, settle);
  EXPECT_EQ(ticks, (std::vector<Duration>{0s, 15s, 30s, 45s, 60s}));
}

TEST_F(VirtualClockTest, SleepMovesContinuousButNotMonotonicTime) {
  Timer continuous(time.continuous(), io.get_executor());
  Timer monotonic(time.monotonic(), io.get_executor());
  std::optional<error_code> c, m;
  continuous.asyncWait(10s, [&](error_code ec) { c = ec; });
  monotonic.asyncWait(10s, [&](error_code ec) { m = ec; });
  const auto wallBefore = time.wall().now();

  time.advanceWhileAsleep(1h, settle);
  EXPECT_TRUE(c);
  EXPECT_FALSE(m);
  EXPECT_EQ(time.wall().now() - wallBefore, 1h);
  EXPECT_EQ(time.monotonic().now(), 0s);

  time.advance(10s, settle);
  EXPECT_TRUE(m);
}

TEST(SystemClocks, RealWaitFiresAndCancelAborts) {
  SystemClocks clocks;
  io_context io;
  Timer shortTimer(clocks.continuous(), io.get_executor());
  Timer longTimer(clocks.monotonic(), io.get_executor());
  std::optional<error_code> shortResult, longResult;
  const Duration start = clocks.continuous().now();
  Duration firedAt{};
  shortTimer.asyncWait(20ms, [&](error_code ec) {
    shortResult = ec;
    firedAt = clocks.continuous().now();
    longTimer.cancel();
  });
  longTimer.asyncWait(1h, [&](error_code ec) { longResult = ec; });
  io.run();  // returns once neither wait is pending
  ASSERT_TRUE(shortResult && longResult);
  EXPECT_FALSE(*shortResult);
  EXPECT_GE(firedAt - start, 20ms);
  EXPECT_EQ(*longResult, boost::asio::error::operation_aborted);
}

// A timer held by work still queued on a loop that ends after the clocks (a pointer's fade at
// quit) outlives them: its wait never falls due, and neither a new wait nor its end touches them.
TEST(SystemClocks, ATimerThatOutlivesItsClocksIsLeftQuietly) {
  auto clocks = std::make_unique<SystemClocks>();
  io_context io;
  auto timer = std::make_unique<Timer>(clocks->monotonic(), io.get_executor());
  int calls = 0;
  timer->asyncWait(1h, [&](error_code) { ++calls; });
  clocks.reset();
  timer->asyncWait(1ms, [&](error_code) { ++calls; });
  timer->cancel();
  timer.reset();
  io.run();
  EXPECT_EQ(calls, 0);
}

std::size_t openDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// A reconnecting client makes and drops timers for days: each cancelled one must let its
// descriptor go.
TEST(SystemClocks, CancelledTimersGiveTheirDescriptorsBack) {
  SystemClocks clocks;
  io_context io;
  // The clocks' own descriptors, made with their first timer, exist before counting.
  { Timer first(clocks.monotonic(), io.get_executor()); }
  const std::size_t before = openDescriptors();
  int aborted = 0;
  for (int i = 0; i < 1000; ++i) {
    Timer timer(i % 2 ? clocks.continuous() : clocks.monotonic(), io.get_executor());
    timer.asyncWait(1h,
                    [&](error_code ec) { aborted += ec == boost::asio::error::operation_aborted; });
    // Dropping the timer cancels its wait.
  }
  io.run();
  EXPECT_EQ(aborted, 1000);
  // The descriptors close on the clocks' thread, shortly after.
  const auto bound = std::chrono::steady_clock::now() + 10s;
  while (openDescriptors() > before && std::chrono::steady_clock::now() < bound) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_LE(openDescriptors(), before);
}

// With the descriptors used up no timerfd can be made: a wait must still take its time, or a
// reconnect loop that sleeps between attempts spins.
TEST(SystemClocks, WithoutATimerDescriptorWaitsStillTakeTheirTime) {
  SystemClocks clocks([](int, int) {
    errno = EMFILE;
    return -1;
  });
  io_context io;
  for (Clock* clock : {&clocks.continuous(), &clocks.monotonic()}) {
    Timer timer(*clock, io.get_executor());
    Timer forever(*clock, io.get_executor());
    std::optional<error_code> cancelled;
    forever.asyncWait(1h, [&](error_code ec) { cancelled = ec; });
    // Waits one after the other, as a loop of attempts makes them.
    int waits = 0;
    std::function<void(error_code)> next = [&](error_code ec) {
      EXPECT_FALSE(ec);
      if (++waits < 4) return timer.asyncWait(50ms, next);
      forever.cancel();
    };
    const Duration start = clock->now();
    timer.asyncWait(50ms, next);
    io.restart();
    io.run();  // returns once neither timer waits
    EXPECT_EQ(waits, 4);
    EXPECT_GE(clock->now() - start, 200ms);
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(*cancelled, boost::asio::error::operation_aborted);
  }
}

TEST(DurationMath, SaturatesInsteadOfOverflowing) {
  constexpr long long huge = std::numeric_limits<long long>::max();
  EXPECT_EQ(milliseconds(huge), Duration::max());
  EXPECT_EQ(milliseconds(-huge), Duration::min());
  EXPECT_EQ(milliseconds(1500), 1500ms);
  EXPECT_EQ(saturatingAdd(Duration::max(), 1s), Duration::max());
  EXPECT_EQ(saturatingAdd(Duration::min(), -1s), Duration::min());
}

}  // namespace
}  // namespace kelvo::platform
