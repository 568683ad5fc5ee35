#include <QCoreApplication>
#include <QTimer>
#include <stdexcept>
#include <thread>

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include "platform/actor_pool.hpp"
#include "platform/hop.hpp"
#include "platform/linux/qt/qt_main_executor.hpp"
#include "platform/system_clocks.hpp"
#include "support/qt_app_suite.hpp"

namespace kelvo::platform {
namespace {

using namespace std::chrono_literals;

class QtMainExecutorTest : public kelvo::testing::QtAppSuite<QCoreApplication> {};

TEST_F(QtMainExecutorTest, CoroutineHopsFromQtLoopToActorAndBack) {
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
  QTimer::singleShot(10s, app_, [] { QCoreApplication::exit(1); });  // guard against a hang
  ASSERT_EQ(QCoreApplication::exec(), 0);

  EXPECT_NE(onActor, mainThread);
  EXPECT_EQ(afterHop, mainThread);
  EXPECT_EQ(afterTimer, mainThread);
}

TEST_F(QtMainExecutorTest, WorkThatThrowsIsDroppedAndTheLoopGoesOn) {
  QtMainLoop loop;
  bool after = false;
  boost::asio::post(loop.executor(), [] { throw std::runtime_error("bad token"); });
  boost::asio::post(loop.executor(), [] { throw 7; });
  boost::asio::post(loop.executor(), [&] {
    after = true;
    QCoreApplication::quit();
  });
  QTimer::singleShot(10s, app_, [] { QCoreApplication::exit(1); });
  ASSERT_EQ(QCoreApplication::exec(), 0);
  EXPECT_TRUE(after);
}

}  // namespace
}  // namespace kelvo::platform
