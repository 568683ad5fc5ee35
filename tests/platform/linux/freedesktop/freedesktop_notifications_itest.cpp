#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/freedesktop/fake_logind_support.hpp"
#include "platform/linux/freedesktop/freedesktop_notifications.hpp"
#include "support/qt_app_suite.hpp"

namespace kelvo::platform {
namespace {

using testing::PrivateBus;

const QString kName = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// A notification server on a private bus, answering on the test's thread: GetCapabilities
// (or no answer at all, as a hung server), Notify (numbered from 7), and the ActionInvoked
// signal on demand.
class FakeServer final : public QDBusVirtualObject {
 public:
  FakeServer(QDBusConnection bus, QStringList capabilities, bool hangs)
      : bus_(std::move(bus)), capabilities_(std::move(capabilities)), hangs_(hangs) {
    EXPECT_TRUE(bus_.registerVirtualObject(kPath, this));
    EXPECT_TRUE(bus_.registerService(kName));
  }
  ~FakeServer() override { bus_.unregisterObject(kPath); }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() == QStringLiteral("GetCapabilities")) {
      if (!hangs_) connection.send(message.createReply(QVariant(capabilities_)));
      return true;
    }
    if (message.member() == QStringLiteral("Notify")) {
      actions.push_back(message.arguments().value(5).toStringList());
      connection.send(message.createReply(QVariant::fromValue(nextId_++)));
      return true;
    }
    return false;
  }
  QString introspect(const QString& /*path*/) const override { return {}; }

  void invoke(uint id, const QString& key) {
    auto signal = QDBusMessage::createSignal(kPath, kName, QStringLiteral("ActionInvoked"));
    signal << id << key;
    bus_.send(signal);
  }

  std::vector<QStringList> actions;  // of each Notify, as sent

 private:
  QDBusConnection bus_;
  QStringList capabilities_;
  bool hangs_;
  uint nextId_ = 7;
};

class FreedesktopNotificationsTest : public kelvo::testing::QtAppSuite<QCoreApplication> {
 protected:
  // Runs the event loop until `done` holds, for at most `ms`.
  static bool runUntil(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) {
      QEventLoop().processEvents(QEventLoop::AllEvents, 50);
    }
    return done();
  }

  std::optional<bool> authorise(FreedesktopNotifications& notifications) {
    std::optional<bool> granted;
    notifications.requestAuthorization([&](bool answer) { granted = answer; });
    runUntil([&] { return granted.has_value(); });
    return granted;
  }

  PrivateBus bus_;
};

TEST_F(FreedesktopNotificationsTest, ActionsAreOfferedWhenTheServerCanAndReportTheirKeyOnce) {
  ASSERT_TRUE(bus_.started());
  FakeServer server(bus_.connect(), {"body", "actions"}, /*hangs=*/false);
  FreedesktopNotifications notifications(bus_.connect());
  ASSERT_EQ(authorise(notifications), true);

  std::vector<std::string> pressed;
  notifications.post("a", "Title", "Body", {{"run", "Run"}, {"never", "Never run"}},
                     [&](const std::string& key) { pressed.push_back(key); });
  notifications.post("b", "Title", "Body");
  ASSERT_TRUE(runUntil([&] { return server.actions.size() == 2; }));
  EXPECT_EQ(server.actions[0], (QStringList{"run", "Run", "never", "Never run"}));
  EXPECT_TRUE(server.actions[1].isEmpty());

  server.invoke(99, "run");  // another program's notification
  server.invoke(7, "never");
  server.invoke(7, "run");  // the server closes it after one; a second is ignored
  ASSERT_TRUE(runUntil([&] { return !pressed.empty(); }));
  runUntil([] { return false; }, 300);
  EXPECT_EQ(pressed, (std::vector<std::string>{"never"}));
}

TEST_F(FreedesktopNotificationsTest, AServerWithoutActionsGetsNone) {
  ASSERT_TRUE(bus_.started());
  FakeServer server(bus_.connect(), {"body"}, /*hangs=*/false);
  FreedesktopNotifications notifications(bus_.connect());
  ASSERT_EQ(authorise(notifications), true);
  notifications.post("a", "Title", "Body", {{"run", "Run"}}, [](const std::string&) {});
  ASSERT_TRUE(runUntil([&] { return server.actions.size() == 1; }));
  EXPECT_TRUE(server.actions[0].isEmpty());
}

TEST_F(FreedesktopNotificationsTest, AHungServerNeverBlocksTheCallerAndIsRefusedInTime) {
  ASSERT_TRUE(bus_.started());
  FakeServer server(bus_.connect(), {}, /*hangs=*/true);
  FreedesktopNotifications notifications(bus_.connect());
  std::optional<bool> granted;
  QElapsedTimer clock;
  clock.start();
  notifications.requestAuthorization([&](bool answer) { granted = answer; });
  EXPECT_FALSE(granted.has_value());  // returned before any answer
  ASSERT_TRUE(runUntil([&] { return granted.has_value(); }));
  EXPECT_EQ(granted, false);
  EXPECT_GE(clock.elapsed(), 1500);  // waited for the server's time-out, on the event loop
}

TEST_F(FreedesktopNotificationsTest, NoServerOnTheBusIsRefused) {
  ASSERT_TRUE(bus_.started());
  FreedesktopNotifications notifications(bus_.connect());
  EXPECT_EQ(authorise(notifications), false);
}

}  // namespace
}  // namespace kelvo::platform
