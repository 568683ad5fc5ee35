#include "platform/linux/freedesktop/logind_power_management.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

#include "base/posix_file.hpp"

namespace kelvo::platform {
namespace {

// logind answers at once; a stuck one must not hold up the main thread long.
constexpr int kCallTimeoutMs = 2000;

class InhibitorLock final : public PowerAssertion {
 public:
  explicit InhibitorLock(int fd) : fd_(fd) {}
  bool held() const override { return fd_.valid(); }

 private:
  base::UniqueFd fd_;
};

}  // namespace

LogindPowerManagement::LogindPowerManagement()
    : LogindPowerManagement(QDBusConnection::systemBus()) {}

LogindPowerManagement::LogindPowerManagement(const QDBusConnection& bus)
    : bus_(std::make_unique<QDBusConnection>(bus)) {}

LogindPowerManagement::~LogindPowerManagement() = default;

std::unique_ptr<PowerAssertion> LogindPowerManagement::preventIdleSleep(const std::string& name) {
  if (!bus_->isConnected()) return std::make_unique<InhibitorLock>(-1);
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
      QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
  call.setArguments({QStringLiteral("idle"), QStringLiteral("KelvoAgent"),
                     QString::fromStdString(name), QStringLiteral("block")});
  const QDBusMessage reply = bus_->call(call, QDBus::Block, kCallTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("h")) {
    return std::make_unique<InhibitorLock>(-1);
  }
  const auto descriptor = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().at(0));
  // The reply's descriptor closes with the reply; the lock needs its own.
  const int fd =
      descriptor.isValid() ? ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1;
  return std::make_unique<InhibitorLock>(fd);
}

}  // namespace kelvo::platform
