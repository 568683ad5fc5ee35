#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QThread>
#include <QVariant>
#include <QVariantMap>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "platform/linux/freedesktop/fake_logind_support.hpp"
#include "platform/linux/linux_desktop_permissions.hpp"
#include "support/qt_app_suite.hpp"

namespace kelvo::platform {
namespace {

using testing::PrivateBus;

// The accessibility bus launcher's status object, answering on a thread of
// its own so that blocking calls from the test's thread get their reply.
class FakeAccessibilityBus {
 public:
  FakeAccessibilityBus(PrivateBus& bus, QVariant isEnabled)
      : connection_(bus.connect()), object_(std::make_unique<Object>(std::move(isEnabled))) {
    if (!connection_.registerVirtualObject(QStringLiteral("/org/a11y/bus"), object_.get()) ||
        !connection_.registerService(QStringLiteral("org.a11y.Bus"))) {
      ADD_FAILURE() << "the fake accessibility bus could not take its name";
    }
    object_->moveToThread(&thread_);
    thread_.start();
  }
  ~FakeAccessibilityBus() {
    connection_.unregisterService(QStringLiteral("org.a11y.Bus"));
    connection_.unregisterObject(QStringLiteral("/org/a11y/bus"));
    thread_.quit();
    thread_.wait();
  }

 private:
  struct Object final : QDBusVirtualObject {
    explicit Object(QVariant value) : isEnabled(std::move(value)) {}
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& connection) override {
      const bool set = m.interface() == QLatin1String("org.freedesktop.DBus.Properties") &&
                       m.member() == QLatin1String("Set") &&
                       m.arguments().value(0) == QStringLiteral("org.a11y.Status") &&
                       m.arguments().value(1) == QStringLiteral("IsEnabled");
      if (set) {
        isEnabled = qvariant_cast<QDBusVariant>(m.arguments().value(2)).variant();
        connection.send(m.createReply());
        // As the launcher does: those who follow the property hear of the change.
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/org/a11y/bus"), QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("PropertiesChanged"));
        signal << QStringLiteral("org.a11y.Status") << QVariantMap{{"IsEnabled", isEnabled}}
               << QStringList{};
        connection.send(signal);
        return true;
      }
      const bool asked = m.interface() == QLatin1String("org.freedesktop.DBus.Properties") &&
                         m.member() == QLatin1String("Get") &&
                         m.arguments().value(0) == QStringLiteral("org.a11y.Status") &&
                         m.arguments().value(1) == QStringLiteral("IsEnabled");
      if (asked) ++reads;
      connection.send(asked ? m.createReply(QVariant::fromValue(QDBusVariant(isEnabled)))
                            : m.createErrorReply(QDBusError::UnknownProperty, m.member()));
      return true;
    }
    QVariant isEnabled;
    std::atomic<int> reads{0};
  };

 public:
  int reads() const { return object_->reads; }

 private:
  QDBusConnection connection_;
  QThread thread_;
  std::unique_ptr<Object> object_;
};

class LinuxDesktopPermissionsTest : public kelvo::testing::QtAppSuite<QCoreApplication> {
 protected:
  PrivateBus bus_;
};

TEST_F(LinuxDesktopPermissionsTest, AccessibilityNeedsARunningEnabledAccessibilityBus) {
  ASSERT_TRUE(bus_.started());
  const LinuxDesktopPermissionsOptions uncached{.display = {}, .screenRetry = {}};
  EXPECT_FALSE(LinuxDesktopPermissions(bus_.connect(), uncached).current().accessibility)
      << "no launcher";
  struct Case {
    const char* what;
    QVariant isEnabled;
    bool granted;
  };
  const Case cases[] = {
      {"enabled", QVariant(true), true},
      {"disabled", QVariant(false), false},
      {"a text instead of a Boolean", QVariant(QStringLiteral("true")), false},
  };
  for (const auto& c : cases) {
    FakeAccessibilityBus launcher(bus_, c.isEnabled);
    LinuxDesktopPermissions permissions(bus_.connect(), uncached);
    EXPECT_EQ(permissions.current().accessibility, c.granted) << c.what;
  }
  LinuxDesktopPermissions disconnected(QDBusConnection(QStringLiteral("kelvo-never-connected")),
                                       uncached);
  EXPECT_FALSE(disconnected.current().accessibility);
}

TEST_F(LinuxDesktopPermissionsTest, RequestingAccessibilitySwitchesTheBusOn) {
  ASSERT_TRUE(bus_.started());
  FakeAccessibilityBus launcher(bus_, QVariant(false));
  LinuxDesktopPermissions permissions(bus_.connect(),
                                      {.display = {}, .screenRetry = std::chrono::hours(1)});
  EXPECT_FALSE(permissions.current().accessibility);
  permissions.requestAccessibility();
  EXPECT_TRUE(permissions.current().accessibility) << "the cached answer is dropped";
}

// Waits (at most 15 s) until `done` holds, running what was posted to this (the main) thread.
bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents();
    QThread::msleep(10);
  }
  return done();
}

// The answer is read again on the object's own thread when the launcher tells of a change (its
// property, its coming and going), so current() sees it without asking the bus itself, and each
// new answer is told on the main thread; with nothing told, nothing is read.
TEST_F(LinuxDesktopPermissionsTest, ChangesAreReadWhenTheLauncherTellsOfThem) {
  ASSERT_TRUE(bus_.started());
  LinuxDesktopPermissions permissions(bus_.connect(), {});
  int told = 0;
  bool toldOnMain = true;
  permissions.changed().connect([&] {
    ++told;
    toldOnMain = toldOnMain && QThread::currentThread() == QCoreApplication::instance()->thread();
  });
  EXPECT_FALSE(permissions.current().accessibility) << "no launcher";

  auto launcher = std::make_unique<FakeAccessibilityBus>(bus_, QVariant(false));
  ASSERT_TRUE(eventually([&] { return launcher->reads() == 1; })) << "read when it came";
  // Idle: no reading on a clock (once every second before).
  QThread::msleep(1500);
  EXPECT_EQ(launcher->reads(), 1);
  EXPECT_FALSE(permissions.current().accessibility);
  QCoreApplication::processEvents();
  const int toldBefore = told;

  QDBusMessage set = QDBusMessage::createMethodCall(
      QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
  set.setArguments({QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"),
                    QVariant::fromValue(QDBusVariant(true))});
  ASSERT_EQ(bus_.connect().call(set, QDBus::Block, 5000).type(), QDBusMessage::ReplyMessage);
  EXPECT_TRUE(
      eventually([&] { return permissions.current().accessibility && told == toldBefore + 1; }));

  launcher.reset();
  EXPECT_TRUE(eventually([&] {
    return !permissions.current().accessibility && told == toldBefore + 2;
  })) << "the launcher ended";
  EXPECT_TRUE(toldOnMain);
}

TEST_F(LinuxDesktopPermissionsTest, ScreenRecordingNeedsAReadableDisplay) {
  ASSERT_TRUE(bus_.started());
  EXPECT_TRUE(LinuxDesktopPermissions(bus_.connect(), {}).current().screenRecording);
  const LinuxDesktopPermissionsOptions nowhere{.display = ":9999", .screenRetry = {}};
  EXPECT_FALSE(LinuxDesktopPermissions(bus_.connect(), nowhere).current().screenRecording);
}

}  // namespace
}  // namespace kelvo::platform
