#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QString>

#include <gtest/gtest.h>

#include "platform/linux/freedesktop/secret_service_watch.hpp"
#include "support/private_keyring.hpp"
#include "support/qt_app_suite.hpp"
#include "support/temp_dir.hpp"

namespace kelvo::platform {
namespace {

class SecretServiceWatchTest : public kelvo::testing::QtAppSuite<QCoreApplication> {
 protected:
  ~SecretServiceWatchTest() override {
    QDBusConnection::disconnectFromBus(QStringLiteral("kelvo-secret-watch"));
  }

  // Handles every signal the keyring sent before: its answer to a ping comes after them.
  void settle(const QDBusConnection& bus) {
    bus.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
    QCoreApplication::processEvents();
  }

  // Runs the event loop until the watch told one more change than `before` (bounded).
  bool toldAfter(int before) {
    const QDeadlineTimer deadline(20000);
    while (changes == before && !deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return changes > before;
  }

  kelvo::testing::TempDir dir{"kelvo-watch"};
  kelvo::testing::PrivateKeyring keyring{dir.path(), /*withPrompter=*/false};
  int changes = 0;
};

TEST_F(SecretServiceWatchTest, TellsAKeyringStartingChangingLockingAndQuitting) {
  ASSERT_TRUE(keyring.started());
  const QDBusConnection bus = QDBusConnection::connectToBus(
      QString::fromStdString(keyring.address()), QStringLiteral("kelvo-secret-watch"));
  ASSERT_TRUE(bus.isConnected());
  SecretServiceWatch watch(bus, [this] { ++changes; });

  ASSERT_TRUE(keyring.startKeyring());
  EXPECT_TRUE(toldAfter(0)) << "a keyring took the name";

  settle(bus);
  int before = changes;
  // The owner renames the login collection: the keyring says it changed.
  ASSERT_EQ(
      kelvo::testing::runProgram({"gdbus", "call", "--session", "--dest", "org.freedesktop.secrets",
                                  "--object-path", "/org/freedesktop/secrets/collection/login",
                                  "--method", "org.freedesktop.DBus.Properties.Set",
                                  "org.freedesktop.Secret.Collection", "Label", "<'Renamed'>"},
                                 keyring.env())
          .status,
      0);
  EXPECT_TRUE(toldAfter(before)) << "the login collection changed";

  settle(bus);
  before = changes;
  ASSERT_TRUE(keyring.lock());
  EXPECT_TRUE(toldAfter(before)) << "the login collection was locked";

  before = changes;
  keyring.stopKeyring();
  EXPECT_TRUE(toldAfter(before)) << "the keyring quit";
}

}  // namespace
}  // namespace kelvo::platform
