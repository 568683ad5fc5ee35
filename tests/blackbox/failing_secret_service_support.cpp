#include "failing_secret_service_support.hpp"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QThread>

#include <errno.h>

namespace kelvo::testing {
namespace {

const QString kService = QStringLiteral("org.freedesktop.secrets");
const QString kRoot = QStringLiteral("/");

struct Answerer final : QDBusVirtualObject {
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    connection.send(message.createErrorReply(
        QString::fromUtf8(FailingSecretService::kError.data(),
                          static_cast<qsizetype>(FailingSecretService::kError.size())),
        QString::fromUtf8(FailingSecretService::kMessage.data(),
                          static_cast<qsizetype>(FailingSecretService::kMessage.size()))));
    return true;
  }
};

// The thread's event loop and the bus's connection need one; it lives as long as the process.
void ensureApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  static int argc = 1;
  static char* argv[] = {program_invocation_short_name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  (void)app;
}

}  // namespace

struct FailingSecretService::Impl {
  explicit Impl(const std::string& address)
      : connection(QDBusConnection::connectToBus(QString::fromStdString(address),
                                                 QStringLiteral("kelvo-failing-secrets"))) {
    owned = connection.isConnected() &&
            connection.registerVirtualObject(kRoot, &answerer, QDBusConnection::SubPath) &&
            connection.registerService(kService);
    // Calls are answered on a thread of the answerer's own, never waiting for the test's.
    answerer.moveToThread(&thread);
    thread.start();
  }
  ~Impl() {
    connection.unregisterService(kService);
    connection.unregisterObject(kRoot, QDBusConnection::UnregisterTree);
    thread.quit();
    thread.wait();
    QDBusConnection::disconnectFromBus(QStringLiteral("kelvo-failing-secrets"));
  }

  QDBusConnection connection;
  Answerer answerer;
  QThread thread;
  bool owned = false;
};

FailingSecretService::FailingSecretService(const std::string& busAddress) {
  ensureApplication();
  impl_ = std::make_unique<Impl>(busAddress);
}

FailingSecretService::~FailingSecretService() = default;

bool FailingSecretService::started() const {
  return impl_->owned;
}

}  // namespace kelvo::testing
