#include "platform/linux/freedesktop/secret_service_watch.hpp"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <utility>

namespace kelvo::platform {
namespace {

const QString kService = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kCollectionInterface = QStringLiteral("org.freedesktop.Secret.Collection");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kLocked = QStringLiteral("Locked");

}  // namespace

// Receives the service's D-Bus signals on the thread it lives on (the main thread). Deleting it
// disconnects them.
class SecretServiceSignals : public QObject {
  Q_OBJECT
 public:
  std::function<void()> onChanged;
  std::function<void()> onOwnerChanged;

 public Q_SLOTS:
  // Takes none of the signal's arguments: a slot that takes the collection's path is never
  // connected.
  void collectionChanged() { onChanged(); }
  void propertiesChanged(const QString& interface, const QVariantMap& changed,
                         const QStringList& invalidated) {
    if (interface != kCollectionInterface) return;
    if (changed.contains(kLocked) || invalidated.contains(kLocked)) onChanged();
  }
  void ownerChanged(const QString&, const QString&, const QString&) {
    if (onOwnerChanged) onOwnerChanged();
    onChanged();
  }
};

struct SecretServiceWatch::Impl {
  QDBusConnection bus;
  SecretServiceSignals receiver;
  QDBusServiceWatcher owner;

  Impl(const QDBusConnection& connection, std::function<void()> changed,
       std::function<void()> ownerChanged)
      : bus(connection), owner(kService, connection, QDBusServiceWatcher::WatchForOwnerChange) {
    receiver.onChanged = std::move(changed);
    receiver.onOwnerChanged = std::move(ownerChanged);
    for (const char* name : {"CollectionCreated", "CollectionDeleted", "CollectionChanged"}) {
      bus.connect(kService, kServicePath, kServiceInterface, QString::fromLatin1(name), &receiver,
                  SLOT(collectionChanged()));
    }
    // Every collection's object: an empty path matches them all.
    bus.connect(kService, QString(), kPropertiesInterface, QStringLiteral("PropertiesChanged"),
                &receiver, SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    QObject::connect(&owner, &QDBusServiceWatcher::serviceOwnerChanged, &receiver,
                     &SecretServiceSignals::ownerChanged);
  }

  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
};

SecretServiceWatch::SecretServiceWatch(std::function<void()> changed,
                                       std::function<void()> ownerChanged)
    : SecretServiceWatch(QDBusConnection::sessionBus(), std::move(changed),
                         std::move(ownerChanged)) {}

SecretServiceWatch::SecretServiceWatch(const QDBusConnection& bus, std::function<void()> changed,
                                       std::function<void()> ownerChanged)
    : impl_(std::make_unique<Impl>(bus, std::move(changed), std::move(ownerChanged))) {}

SecretServiceWatch::~SecretServiceWatch() = default;

}  // namespace kelvo::platform

#include "secret_service_watch.moc"
