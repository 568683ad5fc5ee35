#include <future>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "platform/actor_pool.hpp"
#include "platform/sim/sim_backend.hpp"

namespace kelvo::platform {
namespace {

TEST(SimPauseHotKey, PressRunsTheHandlerOncePerPressAndNothingBeforeRegistration) {
  SimPauseHotKey key;
  key.press();  // no handler yet: nothing to run, no crash
  EXPECT_FALSE(key.registered());
  int presses = 0;
  EXPECT_TRUE(key.registerKey([&] { ++presses; }));
  EXPECT_TRUE(key.registered());
  key.press();
  key.press();
  EXPECT_EQ(presses, 2);
}

TEST(SimPowerManagement, CountsHeldAssertionsAndRecordsEveryName) {
  SimPowerManagement power;
  auto first = power.preventIdleSleep("working");
  auto second = power.preventIdleSleep("again");
  EXPECT_TRUE(first->held());
  EXPECT_EQ(power.heldCount(), 2);
  first.reset();
  EXPECT_EQ(power.heldCount(), 1);

  power.setRefusing(true);
  auto refused = power.preventIdleSleep("refused");
  EXPECT_FALSE(refused->held());
  EXPECT_EQ(power.heldCount(), 1);
  refused.reset();  // releasing a refused one must not release a held one
  EXPECT_EQ(power.heldCount(), 1);
  EXPECT_EQ(power.takenNames(), (std::vector<std::string>{"working", "again", "refused"}));
}

TEST(SimPowerManagement, AnAssertionMayOutliveItsManager) {
  std::unique_ptr<PowerAssertion> assertion;
  {
    SimPowerManagement power;
    assertion = power.preventIdleSleep("working");
  }
  EXPECT_TRUE(assertion->held());
  assertion.reset();  // ASan catches a dangling manager here
}

TEST(SimNetworkPathMonitor, FirstUpdateCarriesTheStateAtStartThenEachChangeInOrder) {
  for (const bool initial : {true, false}) {
    SimNetworkPathMonitor monitor;
    monitor.setUsable(initial);  // before start: posts nothing
    boost::asio::io_context queue;
    std::vector<bool> updates;
    monitor.start(queue.get_executor(), [&](bool usable) { updates.push_back(usable); });
    monitor.setUsable(false);
    monitor.setUsable(true);
    queue.run();
    EXPECT_EQ(updates, (std::vector<bool>{initial, false, true}));
  }
}

TEST(SimNetworkPathMonitor, StartsUsableAndRunsUpdatesOnTheGivenQueue) {
  ActorPool pool(2);  // outlives the monitor, which holds one of its strands
  SimNetworkPathMonitor monitor;
  std::promise<std::pair<bool, std::thread::id>> first;
  monitor.start(pool.makeSerialExecutor(), [&](bool usable) {
    first.set_value({usable, std::this_thread::get_id()});
  });
  const auto [usable, thread] = first.get_future().get();
  EXPECT_TRUE(usable);
  EXPECT_NE(thread, std::this_thread::get_id());
}

}  // namespace
}  // namespace kelvo::platform
