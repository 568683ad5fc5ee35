#include "platform/linux/freedesktop/logind_session.hpp"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariantMap>
#include <functional>
#include <mutex>
#include <utility>

#include "platform/linux/x11/x_display_probe.hpp"

namespace kelvo::platform {
namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString kUserInterface = QStringLiteral("org.freedesktop.login1.User");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kActive = QStringLiteral("Active");
const QString kLockedHint = QStringLiteral("LockedHint");

// All blocking calls of the start-up lookup together; a stuck logind must not
// hold up the start of the program for long.
constexpr int kLookupTimeoutMs = 3000;
// Each asynchronous re-read of changed properties.
constexpr int kCallTimeoutMs = 3000;

// Blocking calls to logind that share one time limit.
class LogindCaller {
 public:
  explicit LogindCaller(const QDBusConnection& bus) : bus_(bus), deadline_(kLookupTimeoutMs) {}

  // The reply when it has the expected signature.
  std::optional<QDBusMessage> call(const QString& path, const QString& interface,
                                   const QString& method, const QList<QVariant>& arguments,
                                   const char* signature) {
    const qint64 left = deadline_.remainingTime();
    if (left <= 0) return std::nullopt;
    QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
    message.setArguments(arguments);
    QDBusMessage reply = bus_.call(message, QDBus::Block, static_cast<int>(left));
    if (reply.type() != QDBusMessage::ReplyMessage) return std::nullopt;
    if (reply.signature() != QLatin1String(signature)) return std::nullopt;
    return reply;
  }

 private:
  const QDBusConnection& bus_;
  QDeadlineTimer deadline_;
};

std::optional<QString> objectPathReply(const std::optional<QDBusMessage>& reply) {
  if (!reply) return std::nullopt;
  const QString path = qvariant_cast<QDBusObjectPath>(reply->arguments().at(0)).path();
  if (path.isEmpty() || path == QLatin1String("/")) return std::nullopt;
  return path;
}

std::optional<QString> sessionOfProcess(LogindCaller& logind, pid_t pid) {
  return objectPathReply(logind.call(kManagerPath, kManagerInterface,
                                     QStringLiteral("GetSessionByPID"),
                                     {QVariant::fromValue(static_cast<quint32>(pid))}, "o"));
}

// The user's "Display" property, a (session id, session path) structure: the
// session logind picks as the user's graphical one.
std::optional<QString> displaySessionOfUser(LogindCaller& logind, uid_t uid) {
  auto user =
      objectPathReply(logind.call(kManagerPath, kManagerInterface, QStringLiteral("GetUser"),
                                  {QVariant::fromValue(static_cast<quint32>(uid))}, "o"));
  if (!user) return std::nullopt;
  auto reply = logind.call(*user, kPropertiesInterface, QStringLiteral("Get"),
                           {kUserInterface, QStringLiteral("Display")}, "v");
  if (!reply) return std::nullopt;
  const QVariant display = qvariant_cast<QDBusVariant>(reply->arguments().at(0)).variant();
  if (display.metaType() != QMetaType::fromType<QDBusArgument>()) return std::nullopt;
  const auto argument = qvariant_cast<QDBusArgument>(display);
  if (argument.currentSignature() != QLatin1String("(so)")) return std::nullopt;
  QString id;
  QDBusObjectPath path;
  argument.beginStructure();
  argument >> id >> path;
  argument.endStructure();
  if (path.path().isEmpty() || path.path() == QLatin1String("/")) return std::nullopt;
  return path.path();
}

std::optional<bool> boolValue(const QVariantMap& properties, const QString& name) {
  const auto found = properties.constFind(name);
  if (found == properties.constEnd() || found->metaType() != QMetaType::fromType<bool>()) {
    return std::nullopt;
  }
  return found->toBool();
}

// The session's properties from a GetAll reply, or nothing when the reply is
// not a string-keyed dictionary.
std::optional<QVariantMap> sessionProperties(const QDBusMessage& reply) {
  const QVariant value = reply.arguments().at(0);
  if (value.metaType() != QMetaType::fromType<QDBusArgument>()) return std::nullopt;
  const auto argument = qvariant_cast<QDBusArgument>(value);
  if (argument.currentSignature() != QLatin1String("a{sv}")) return std::nullopt;
  return qdbus_cast<QVariantMap>(argument);
}

bool isGraphical(const QVariantMap& properties) {
  const QString type = properties.value(QStringLiteral("Type")).toString();
  return type == QLatin1String("x11") || type == QLatin1String("wayland") ||
         type == QLatin1String("mir");
}

}  // namespace

// Receives logind's D-Bus signals on the thread it lives on (the session's
// own) and hands them on. Deleting it disconnects them.
class LogindSignals : public QObject {
  Q_OBJECT
 public:
  std::function<void(bool)> onPrepareForSleep;
  std::function<void(bool)> onLock;  // true: Lock, false: Unlock
  std::function<void(const QVariantMap&, const QStringList&)> onSessionPropertiesChanged;

 public Q_SLOTS:
  void prepareForSleep(bool starting) { onPrepareForSleep(starting); }
  void lock() { onLock(true); }
  void unlock() { onLock(false); }
  void propertiesChanged(const QString& interface, const QVariantMap& changed,
                         const QStringList& invalidated) {
    if (interface == kSessionInterface) onSessionPropertiesChanged(changed, invalidated);
  }
};

struct LogindSession::Impl {
  enum class Source { none, display, logind };

  QDBusConnection bus;
  QString sessionPath;  // set when the source is logind
  Source source = Source::none;
  std::function<void(LoginSessionEvent)> notify;
  // Lives on the main thread until the lookup is done, then on `thread`, which
  // deletes it as it ends.
  LogindSignals* receiver = new LogindSignals;
  QThread thread;
  // Where events() is emitted: the main thread's. Queued emissions die with it.
  std::unique_ptr<QObject> mainThread = std::make_unique<QObject>();

  mutable std::mutex mutex;
  std::optional<bool> active;  // guarded by mutex
  std::optional<bool> locked;  // guarded by mutex

  Impl(const QDBusConnection& connection, std::function<void(LoginSessionEvent)> notifyEvent)
      : bus(connection), notify(std::move(notifyEvent)) {
    QObject::connect(&thread, &QThread::finished, receiver, &QObject::deleteLater);
    receiver->onPrepareForSleep = [this](bool starting) {
      notify(starting ? LoginSessionEvent::willSleep : LoginSessionEvent::didWake);
    };
    receiver->onLock = [this](bool value) { setLocked(value); };
    receiver->onSessionPropertiesChanged = [this](const QVariantMap& changed,
                                                  const QStringList& invalidated) {
      apply(changed);
      if (invalidated.contains(kActive) || invalidated.contains(kLockedHint)) reread();
    };
  }

  // A changed fact emits its event once, after the cache holds the new value so
  // that handlers reading current() see it. The Lock signal and the LockedHint
  // that follows it are one change.
  void setLocked(bool value) {
    {
      std::lock_guard lock(mutex);
      if (locked == value) return;
      locked = value;
    }
    notify(value ? LoginSessionEvent::screenLocked : LoginSessionEvent::screenUnlocked);
  }

  void setActive(bool value) {
    {
      std::lock_guard lock(mutex);
      if (active == value) return;
      active = value;
    }
    notify(value ? LoginSessionEvent::sessionBecameActive
                 : LoginSessionEvent::sessionResignedActive);
  }

  // Signals that came during the lookup wait in the receiver's queue and go
  // with it to the thread.
  void startReceiving() {
    receiver->moveToThread(&thread);
    thread.start();
  }

  // No signal is received once this returns; the receiver is gone.
  void stopReceiving() {
    if (!thread.isRunning()) {
      delete receiver;
      return;
    }
    thread.quit();
    thread.wait();
  }

  void apply(const QVariantMap& properties) {
    if (auto value = boolValue(properties, kActive)) setActive(*value);
    if (auto value = boolValue(properties, kLockedHint)) setLocked(*value);
  }

  // Properties announced as changed without their values are read again; the
  // answer comes after every signal logind sent before it, so it is not stale.
  void reread() {
    QDBusMessage message = QDBusMessage::createMethodCall(
        kService, sessionPath, kPropertiesInterface, QStringLiteral("GetAll"));
    message.setArguments({kSessionInterface});
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, kCallTimeoutMs), receiver);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, receiver,
                     [this](QDBusPendingCallWatcher* finished) {
                       finished->deleteLater();
                       const QDBusMessage reply = finished->reply();
                       if (reply.type() != QDBusMessage::ReplyMessage ||
                           reply.signature() != QLatin1String("a{sv}")) {
                         return;
                       }
                       if (auto properties = sessionProperties(reply)) apply(*properties);
                     });
  }

  // Finds our graphical session: the one of the process, else the user's.
  void lookUp(const LogindSessionOptions& options) {
    if (!bus.isConnected()) return;
    LogindCaller logind(bus);
    const auto ofProcess = sessionOfProcess(logind, options.pid);
    if (ofProcess && watchAndRead(logind, *ofProcess)) return;
    const auto ofUser = displaySessionOfUser(logind, options.uid);
    if (ofUser && ofUser != ofProcess) watchAndRead(logind, *ofUser);
  }

  // Subscribes to the session's signals first, then reads its properties, so a
  // change in between is not lost; a signal that repeats what the read found
  // changes nothing.
  bool watchAndRead(LogindCaller& logind, const QString& path) {
    connectSession(path);
    auto reply = logind.call(path, kPropertiesInterface, QStringLiteral("GetAll"),
                             {kSessionInterface}, "a{sv}");
    std::optional<QVariantMap> properties;
    if (reply) properties = sessionProperties(*reply);
    if (!properties || !isGraphical(*properties)) {
      disconnectSession(path);
      return false;
    }
    sessionPath = path;
    source = Source::logind;
    std::lock_guard lock(mutex);
    active = boolValue(*properties, kActive);
    locked = boolValue(*properties, kLockedHint);
    return true;
  }

  void connectSession(const QString& path) {
    bus.connect(kService, path, kSessionInterface, QStringLiteral("Lock"), receiver, SLOT(lock()));
    bus.connect(kService, path, kSessionInterface, QStringLiteral("Unlock"), receiver,
                SLOT(unlock()));
    bus.connect(kService, path, kPropertiesInterface, QStringLiteral("PropertiesChanged"), receiver,
                SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
  }

  void disconnectSession(const QString& path) {
    bus.disconnect(kService, path, kSessionInterface, QStringLiteral("Lock"), receiver,
                   SLOT(lock()));
    bus.disconnect(kService, path, kSessionInterface, QStringLiteral("Unlock"), receiver,
                   SLOT(unlock()));
    bus.disconnect(kService, path, kPropertiesInterface, QStringLiteral("PropertiesChanged"),
                   receiver, SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
  }
};

LogindSession::LogindSession() : LogindSession(QDBusConnection::systemBus()) {}

LogindSession::LogindSession(const QDBusConnection& bus, LogindSessionOptions options)
    : impl_(std::make_unique<Impl>(bus, [this](LoginSessionEvent event) {
        // On the receiving thread: the arrival handler at once, events() on the main thread.
        arrived(event);
        QMetaObject::invokeMethod(
            impl_->mainThread.get(), [this, event] { events_(event); }, Qt::QueuedConnection);
      })) {
  if (impl_->bus.isConnected()) {
    // Sleep and wake are the machine's, whether or not logind knows our session.
    impl_->bus.connect(kService, kManagerPath, kManagerInterface, QStringLiteral("PrepareForSleep"),
                       impl_->receiver, SLOT(prepareForSleep(bool)));
  }
  impl_->lookUp(options);
  if (impl_->source != Impl::Source::logind) {
    const bool reachable =
        options.displayReachable ? options.displayReachable() : xDisplayReachable();
    impl_->source = reachable ? Impl::Source::display : Impl::Source::none;
  }
  impl_->startReceiving();
}

LogindSession::~LogindSession() {
  // The receiver goes first: no signal reaches a half-destroyed session; then the emissions
  // still queued for the main thread.
  impl_->stopReceiving();
  impl_->mainThread.reset();
}

std::optional<LoginSessionRecord> LogindSession::current() const {
  switch (impl_->source) {
    case Impl::Source::none:
      return std::nullopt;
    case Impl::Source::display:
      return LoginSessionRecord{};
    case Impl::Source::logind:
      break;
  }
  std::lock_guard lock(impl_->mutex);
  return LoginSessionRecord{.screenLocked = impl_->locked, .onConsole = impl_->active};
}

}  // namespace kelvo::platform

#include "logind_session.moc"
