#include <QCoreApplication>
#include <QDBusConnection>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/freedesktop/fake_logind_support.hpp"
#include "platform/linux/freedesktop/logind_power_management.hpp"
#include "support/qt_app_suite.hpp"

namespace kelvo::platform {
namespace {

using testing::FakeLogind;
using testing::FakeLogindSetup;
using testing::PrivateBus;

class LogindPowerManagementTest : public kelvo::testing::QtAppSuite<QCoreApplication> {
 protected:
  PrivateBus bus_;
};

TEST_F(LogindPowerManagementTest, HoldsAnIdleInhibitorUntilTheAssertionIsDestroyed) {
  ASSERT_TRUE(bus_.started());
  FakeLogind logind(bus_, {});
  LogindPowerManagement power(bus_.connect());

  auto first = power.preventIdleSleep("Kelvo is working");
  auto second = power.preventIdleSleep("Kelvo is working");
  EXPECT_TRUE(first->held());
  EXPECT_TRUE(second->held());
  const auto calls = logind.inhibitions();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].what, "idle");
  EXPECT_EQ(calls[0].who, "KelvoAgent");
  EXPECT_EQ(calls[0].why, "Kelvo is working");
  EXPECT_EQ(calls[0].mode, "block");

  EXPECT_FALSE(logind.inhibitorReleased(0, 0));
  first.reset();
  EXPECT_TRUE(logind.inhibitorReleased(0, 5000));
  // Each assertion holds its own lock.
  EXPECT_FALSE(logind.inhibitorReleased(1, 0));

  // The manager may go first; the assertion still holds, then releases.
  { LogindPowerManagement gone(bus_.connect()); }
  second.reset();
  EXPECT_TRUE(logind.inhibitorReleased(1, 5000));
}

TEST_F(LogindPowerManagementTest, RefusalOrNoLogindGivesAnAssertionThatHoldsNothing) {
  ASSERT_TRUE(bus_.started());
  {
    LogindPowerManagement power(bus_.connect());  // nobody owns the logind name
    EXPECT_FALSE(power.preventIdleSleep("working")->held());
  }
  {
    FakeLogindSetup setup;
    setup.refuseInhibit = true;
    FakeLogind logind(bus_, setup);
    LogindPowerManagement power(bus_.connect());
    EXPECT_FALSE(power.preventIdleSleep("working")->held());
    EXPECT_EQ(logind.inhibitions().size(), 1u);
  }
  {
    LogindPowerManagement power(QDBusConnection(QStringLiteral("kelvo-never-connected")));
    EXPECT_FALSE(power.preventIdleSleep("working")->held());
  }
}

}  // namespace
}  // namespace kelvo::platform
