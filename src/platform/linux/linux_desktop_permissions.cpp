#include "platform/linux/linux_desktop_permissions.hpp"

// Qt first: Xlib defines macros (None, Bool, Status) that break Qt's headers.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <QVariantMap>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/linux/x11/x_error_trap.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kelvo::platform {
namespace {

constexpr int kCallTimeoutMs = 1000;

bool accessibilityEnabled(const QDBusConnection& bus) {
  if (!bus.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  call.setArguments({QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled")});
  // Asking is not switching on: a launcher that is not running stays so.
  call.setAutoStartService(false);
  const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("v")) {
    return false;
  }
  const QVariant value = qvariant_cast<QDBusVariant>(reply.arguments().at(0)).variant();
  return value.metaType() == QMetaType::fromType<bool>() && value.toBool();
}

bool screenReadable(const std::optional<std::string>& name) {
  Display* display = XOpenDisplay(name ? name->c_str() : nullptr);
  if (display == nullptr) return false;
  bool readable = false;
  {
    XErrorTrap trap(display);
    XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, 1, 1, AllPlanes, ZPixmap);
    readable = image != nullptr && !trap.failedAfterSync();
    if (image != nullptr) XDestroyImage(image);
  }
  XCloseDisplay(display);
  return readable;
}

// Receives the launcher's "PropertiesChanged" on the thread it lives on (the refresher).
class StatusSignals : public QObject {
  Q_OBJECT
 public:
  std::function<void()> onChange;

 public Q_SLOTS:
  void propertiesChanged(const QString& interface, const QVariantMap&, const QStringList&) {
    if (interface == QLatin1String("org.a11y.Status")) onChange();
  }
};

}  // namespace

struct LinuxDesktopPermissions::Impl {
  Impl(LinuxDesktopPermissions& self, const QDBusConnection& connection,
       LinuxDesktopPermissionsOptions settings)
      : owner(self), bus(connection), options(std::move(settings)) {
    // Tells of changes on the main thread, whichever thread read them.
    if (auto* app = QCoreApplication::instance()) {
      notifier = new QObject;
      notifier->moveToThread(app->thread());
    }
  }

  LinuxDesktopPermissions& owner;
  QDBusConnection bus;
  LinuxDesktopPermissionsOptions options;
  QObject* notifier = nullptr;  // on the main thread; none without an application object

  std::mutex mutex;  // guards everything below
  std::condition_variable changed;
  std::optional<DesktopAccess> access;  // the latest answer stored
  std::uint64_t readsBegun = 0;
  std::uint64_t storedRead = 0;  // the reading `access` came from

  // With a non-zero `screenRetry`: the refresher's event loop, and what lives on it.
  QThread refresher;
  StatusSignals* receiver = nullptr;
  QTimer* screenRetry = nullptr;  // runs only while screen capture has not worked

  // Reads both permissions without holding the lock and stores the answer, unless a reading
  // begun later was stored meanwhile (a refresh must not undo what requestAccessibility() read).
  void read() {
    std::uint64_t ticket = 0;
    bool screenKnown = false;
    {
      std::lock_guard lock(mutex);
      ticket = ++readsBegun;
      // Once captured, the display stays capturable for this process.
      screenKnown = access && access->screenRecording;
    }
    DesktopAccess fresh;
    fresh.accessibility = accessibilityEnabled(bus);
    fresh.screenRecording = screenKnown || screenReadable(options.display);
    bool differs = false;
    {
      std::lock_guard lock(mutex);
      if (ticket < storedRead) return;
      storedRead = ticket;
      differs = access != fresh;
      access = fresh;
      changed.notify_all();
    }
    // Dropped with the notifier when the object goes before the main thread gets to it.
    if (differs && notifier != nullptr) {
      QMetaObject::invokeMethod(
          notifier, [this] { owner.changed_(); }, Qt::QueuedConnection);
    }
  }

  // On the refresher: reads, and keeps trying the display only while it could not be read.
  void refresh() {
    read();
    bool screenKnown = false;
    {
      std::lock_guard lock(mutex);
      screenKnown = access && access->screenRecording;
    }
    if (screenKnown) {
      screenRetry->stop();
    } else if (!screenRetry->isActive()) {
      screenRetry->start();
    }
  }

  void startRefresher() {
    receiver = new StatusSignals;
    screenRetry = new QTimer(receiver);
    screenRetry->setInterval(options.screenRetry);
    QObject::connect(screenRetry, &QTimer::timeout, receiver, [this] { refresh(); });
    // The launcher starting or ending changes the answer as its property does.
    auto* launcher = new QDBusServiceWatcher(QStringLiteral("org.a11y.Bus"), bus,
                                             QDBusServiceWatcher::WatchForOwnerChange, receiver);
    QObject::connect(launcher, &QDBusServiceWatcher::serviceOwnerChanged, receiver,
                     [this] { refresh(); });
    receiver->onChange = [this] { refresh(); };
    // Subscribed before the first reading, so no change falls between the two.
    bus.connect(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                QStringLiteral("org.freedesktop.DBus.Properties"),
                QStringLiteral("PropertiesChanged"), receiver,
                SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    receiver->moveToThread(&refresher);
    QMetaObject::invokeMethod(
        receiver, [this] { refresh(); }, Qt::QueuedConnection);
    refresher.start();
  }

  void stopRefresher() {
    // Deleted on its own thread, which disconnects the signals and stops the timer there.
    QMetaObject::invokeMethod(
        receiver, [this] { delete receiver; }, Qt::BlockingQueuedConnection);
    refresher.quit();
    refresher.wait();
  }
};

LinuxDesktopPermissions::LinuxDesktopPermissions()
    : LinuxDesktopPermissions(QDBusConnection::sessionBus(), {}) {}

LinuxDesktopPermissions::LinuxDesktopPermissions(const QDBusConnection& bus,
                                                 LinuxDesktopPermissionsOptions options)
    : impl_(std::make_unique<Impl>(*this, bus, std::move(options))) {
  if (impl_->options.screenRetry > std::chrono::milliseconds::zero()) impl_->startRefresher();
}

LinuxDesktopPermissions::~LinuxDesktopPermissions() {
  if (impl_->receiver != nullptr) impl_->stopRefresher();
  delete impl_->notifier;  // with the changes it had yet to tell
}

DesktopAccess LinuxDesktopPermissions::current() const {
  if (impl_->receiver == nullptr) impl_->read();
  std::unique_lock lock(impl_->mutex);
  impl_->changed.wait(lock, [&] { return impl_->access.has_value(); });
  return *impl_->access;
}

void LinuxDesktopPermissions::requestAccessibility() {
  if (impl_->bus.isConnected()) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    call.setArguments({QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"),
                       QVariant::fromValue(QDBusVariant(true))});
    impl_->bus.call(call, QDBus::Block, kCallTimeoutMs);
  }
  impl_->read();  // current() tells the new state at once
}

}  // namespace kelvo::platform

#include "linux_desktop_permissions.moc"
