#include <stdexcept>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "platform/actor_pool.hpp"
#include "platform/hop.hpp"

namespace kelvo::platform {
namespace {

using boost::asio::io_context;

TEST(Executors, CoroutineHopsMainToActorAndBack) {
  io_context main;
  ActorPool pool(2);
  Executor actor = pool.makeSerialExecutor();
  const auto mainThread = std::this_thread::get_id();

  std::thread::id onActor, afterHop;
  bool done = false;
  spawn(main.get_executor(), [&]() -> Task<> {
    onActor = co_await runOn(
        actor, [&]() -> Task<std::thread::id> { co_return std::this_thread::get_id(); });
    afterHop = std::this_thread::get_id();
    done = true;
  });
  main.run();

  ASSERT_TRUE(done);
  EXPECT_NE(onActor, mainThread);
  EXPECT_EQ(afterHop, mainThread);
}

TEST(Executors, ExceptionCrossesTheHop) {
  io_context main;
  ActorPool pool(1);
  std::string caught;
  spawn(main.get_executor(), [&]() -> Task<> {
    try {
      co_await runOn(pool.makeSerialExecutor(), []() -> Task<> {
        throw std::runtime_error("refused");
        co_return;
      });
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
  });
  main.run();
  EXPECT_EQ(caught, "refused");
}

TEST(Executors, SerialExecutorRunsOneOperationAtATime) {
  io_context main;
  ActorPool pool(4);
  Executor actor = pool.makeSerialExecutor();
  int counter = 0;  // deliberately unsynchronised: the strand must serialise
  int inside = 0, overlaps = 0;
  constexpr int kCallers = 50;
  int finished = 0;
  for (int i = 0; i < kCallers; ++i) {
    spawn(main.get_executor(), [&]() -> Task<> {
      for (int j = 0; j < 20; ++j) {
        co_await runOn(actor, [&]() -> Task<> {
          if (++inside > 1) ++overlaps;
          ++counter;
          --inside;
          co_return;
        });
      }
      ++finished;
    });
  }
  main.run();
  EXPECT_EQ(finished, kCallers);
  EXPECT_EQ(counter, kCallers * 20);
  EXPECT_EQ(overlaps, 0);
}

}  // namespace
}  // namespace kelvo::platform
