#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <thread>

#include "platform/actor_pool.hpp"
#include "platform/hop.hpp"
#include "platform/linux/qt_main_executor.hpp"
#include "platform/system_clocks.hpp"

namespace kelvo::platform {
namespace {

using namespace std::chrono_literals;

TEST(QtMainExecutor, CoroutineHopsFromQtLoopToActorAndBack) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  QtMainLoop loop;
  ActorPool pool(2);
  SystemClocks clocks;
  const auto mainThread = std::this_thread::get_id();

  std::thread::id onActor, afterHop, afterTimer;
  spawn(loop.executor(), [&]() -> Task<> {
    onActor = co_await runOn(pool.makeSerialExecutor(), [&]() -> Task<std::thread::id> {
      co_return std::this_thread::get_id();
    });
    afterHop = std::this_thread::get_id();
    Timer timer(clocks.monotonic(), co_await boost::asio::this_coro::executor);
    co_await sleepFor(timer, 1ms);
    afterTimer = std::this_thread::get_id();
    QCoreApplication::quit();
  });
  QTimer::singleShot(10s, &app, [] { QCoreApplication::exit(1); });  // guard against a hang
  ASSERT_EQ(QCoreApplication::exec(), 0);

  EXPECT_NE(onActor, mainThread);
  EXPECT_EQ(afterHop, mainThread);
  EXPECT_EQ(afterTimer, mainThread);
}

}  // namespace
}  // namespace kelvo::platform
