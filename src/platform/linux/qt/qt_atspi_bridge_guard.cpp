#include "platform/linux/qt/qt_atspi_bridge_guard.hpp"

#include <QAccessible>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QPointer>

namespace kelvo::platform {
namespace {

// Where Qt's bridge registers its handler, on the connection it names so.
const QString kBridgeConnection = QStringLiteral("a11y");
const QString kElementsPath = QStringLiteral("/org/a11y/atspi/accessible");

class BridgeFront final : public QDBusVirtualObject {
 public:
  BridgeFront(QDBusVirtualObject* qtHandler, QObject* parent)
      : QDBusVirtualObject(parent), qtHandler_(qtHandler) {}

  QString introspect(const QString& path) const override {
    return qtHandler_ ? qtHandler_->introspect(path) : QString();
  }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (!qtHandler_) return false;
    // Get and Set name an interface and a property; anything shorter (GetAll) would be read
    // past its end.
    if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") &&
        message.arguments().size() < 2) {
      return false;
    }
    return qtHandler_->handleMessage(message, connection);
  }

 private:
  QPointer<QDBusVirtualObject> qtHandler_;  // the bridge's, which Qt keeps until the end
};

// Puts the front before Qt's handler, if the bridge has registered one and it has none yet.
void frontQtHandler() {
  QDBusConnection bus(kBridgeConnection);
  if (!bus.isConnected()) return;
  QObject* registered = bus.objectRegisteredAt(kElementsPath);
  if (registered == nullptr || dynamic_cast<BridgeFront*>(registered) != nullptr) return;
  auto* qtHandler = qobject_cast<QDBusVirtualObject*>(registered);
  if (qtHandler == nullptr) return;
  auto* front = new BridgeFront(qtHandler, QCoreApplication::instance());
  bus.unregisterObject(kElementsPath);
  if (!bus.registerVirtualObject(kElementsPath, front, QDBusConnection::SubPath)) {
    bus.registerVirtualObject(kElementsPath, qtHandler, QDBusConnection::SubPath);
    delete front;
  }
}

class BridgeWatch final : public QAccessible::ActivationObserver {
 public:
  // The bridge tells of its switching on just before it registers its handler (and then the
  // program with the bus's registry, where readers learn of it): the front follows at the next
  // turn of the loop.
  void accessibilityActiveChanged(bool active) override {
    if (!active) return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { frontQtHandler(); }, Qt::QueuedConnection);
  }
};

}  // namespace

void guardQtAtspiBridge() {
  static BridgeWatch* const watch = [] {
    auto* made = new BridgeWatch;  // Qt keeps observers until the process ends
    QAccessible::installActivationObserver(made);
    return made;
  }();
  (void)watch;
  frontQtHandler();  // a bridge already switched on
}

}  // namespace kelvo::platform
