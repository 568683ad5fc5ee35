#include "platform/linux/freedesktop/freedesktop_notifications.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <map>

namespace kelvo::platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
// A hung server must not keep the owner's notification waiting for long.
constexpr int kAuthorizationTimeoutMs = 2000;

}  // namespace

// The bus connection, what the server said it can do, and the notifications waiting for an
// action. Its signal handlers run on the main thread, as the connection's events do.
class FreedesktopNotifications::Server final : public QObject {
  Q_OBJECT

 public:
  explicit Server(QDBusConnection connection) : bus(std::move(connection)) {
    bus.connect(kService, kPath, kService, QStringLiteral("ActionInvoked"), this,
                SLOT(actionInvoked(uint, QString)));
    bus.connect(kService, kPath, kService, QStringLiteral("NotificationClosed"), this,
                SLOT(notificationClosed(uint, uint)));
  }

  QDBusConnection bus;
  bool offersActions = false;
  std::map<uint, Invoked> waiting;

 public Q_SLOTS:
  void actionInvoked(uint id, const QString& key) {
    const auto found = waiting.find(id);
    if (found == waiting.end()) return;
    Invoked invoked = std::move(found->second);
    waiting.erase(found);
    invoked(key.toStdString());
  }
  void notificationClosed(uint id, uint /*reason*/) { waiting.erase(id); }
};

FreedesktopNotifications::FreedesktopNotifications()
    : FreedesktopNotifications(QDBusConnection::sessionBus()) {}

FreedesktopNotifications::FreedesktopNotifications(const QDBusConnection& bus)
    : server_(std::make_unique<Server>(bus)) {}

FreedesktopNotifications::~FreedesktopNotifications() = default;

void FreedesktopNotifications::requestAuthorization(Answered answered) {
  Server* server = server_.get();
  if (!server->bus.isConnected()) {
    QMetaObject::invokeMethod(
        server, [answered = std::move(answered)] { answered(false); }, Qt::QueuedConnection);
    return;
  }
  auto message =
      QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("GetCapabilities"));
  // Starts an activatable server; a bus without one answers with an error.
  auto* watcher =
      new QDBusPendingCallWatcher(server->bus.asyncCall(message, kAuthorizationTimeoutMs), server);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, server,
                   [server, watcher, answered = std::move(answered)] {
                     watcher->deleteLater();
                     const QDBusPendingReply<QStringList> reply = *watcher;
                     if (reply.isError()) {
                       answered(false);
                       return;
                     }
                     server->offersActions = reply.value().contains(QStringLiteral("actions"));
                     answered(true);
                   });
}

void FreedesktopNotifications::post(const std::string& /*id*/, const std::string& title,
                                    const std::string& body, std::vector<Action> actions,
                                    Invoked invoked) {
  Server* server = server_.get();
  if (!server->bus.isConnected()) return;
  QStringList actionList;
  if (server->offersActions && invoked) {
    for (const auto& action : actions) {
      actionList << QString::fromStdString(action.key) << QString::fromStdString(action.label);
    }
  }
  auto message =
      QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
  // The server numbers its notifications itself; the fresh id only matters to the caller.
  // Bodies are plain text: servers that read markup would otherwise interpret a platform's name.
  QString plainBody = QString::fromStdString(body).toHtmlEscaped();
  message << QStringLiteral("KelvoAgent") << 0U << QString() << QString::fromStdString(title)
          << plainBody << actionList << QVariantMap() << -1;
  if (actionList.isEmpty()) {
    server->bus.call(message, QDBus::NoBlock);
    return;
  }
  // The server's number for the notification names it in ActionInvoked.
  auto* watcher = new QDBusPendingCallWatcher(server->bus.asyncCall(message), server);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, server,
                   [server, watcher, invoked = std::move(invoked)]() mutable {
                     watcher->deleteLater();
                     const QDBusPendingReply<uint> reply = *watcher;
                     if (!reply.isError()) server->waiting[reply.value()] = std::move(invoked);
                   });
}

}  // namespace kelvo::platform

#include "freedesktop_notifications.moc"
