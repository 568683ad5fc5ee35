#include "platform/linux/freedesktop_notifications.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace kelvo::platform {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

}  // namespace

bool FreedesktopNotifications::requestAuthorization() {
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  auto message = QDBusMessage::createMethodCall(kService, kPath, kService, "GetCapabilities");
  // Starts an activatable server; a bus without one answers with an error.
  const auto reply = bus.call(message, QDBus::Block, 2000);
  return reply.type() == QDBusMessage::ReplyMessage;
}

void FreedesktopNotifications::post(const std::string& /*id*/, const std::string& title,
                                    const std::string& body) {
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  auto message = QDBusMessage::createMethodCall(kService, kPath, kService, "Notify");
  // The server numbers its notifications itself; the fresh id only matters to the caller.
  // Bodies are plain text: servers that read markup would otherwise interpret a platform's name.
  QString plainBody = QString::fromStdString(body).toHtmlEscaped();
  message << QStringLiteral("KelvoAgent") << 0U << QString() << QString::fromStdString(title)
          << plainBody << QStringList() << QVariantMap() << -1;
  bus.call(message, QDBus::NoBlock);
}

}  // namespace kelvo::platform
