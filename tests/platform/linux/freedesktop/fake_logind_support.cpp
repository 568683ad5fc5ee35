#include "platform/linux/freedesktop/fake_logind_support.hpp"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <atomic>
#include <mutex>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

namespace kelvo::platform::testing {
namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kUserPath = QStringLiteral("/org/freedesktop/login1/user/_1000");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kUser = QStringLiteral("org.freedesktop.login1.User");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

}  // namespace

const QString FakeLogind::kGraphicalSession = QStringLiteral("/org/freedesktop/login1/session/_32");
const QString FakeLogind::kTextSession = QStringLiteral("/org/freedesktop/login1/session/_31");

PrivateBus::PrivateBus() {
  daemon_.setStandardErrorFile(QProcess::nullDevice());
  daemon_.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--session"), QStringLiteral("--nofork"),
                 QStringLiteral("--nopidfile"), QStringLiteral("--print-address")});
  if (!daemon_.waitForStarted(5000)) {
    ADD_FAILURE() << "dbus-daemon did not start";
    return;
  }
  while (!daemon_.canReadLine() && daemon_.waitForReadyRead(5000)) {
  }
  address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
  if (address_.isEmpty()) ADD_FAILURE() << "dbus-daemon printed no address";
}

PrivateBus::~PrivateBus() {
  for (const auto& name : names_) QDBusConnection::disconnectFromBus(name);
  if (daemon_.state() == QProcess::NotRunning) return;
  daemon_.terminate();
  if (!daemon_.waitForFinished(5000)) {
    daemon_.kill();
    daemon_.waitForFinished(5000);
  }
}

QDBusConnection PrivateBus::connect() {
  static std::atomic<int> counter{0};
  const QString name = QStringLiteral("kelvo-test-%1").arg(++counter);
  names_.push_back(name);
  QDBusConnection connection = QDBusConnection::connectToBus(address_, name);
  if (!connection.isConnected()) ADD_FAILURE() << "cannot connect to the private bus";
  return connection;
}

struct FakeLogind::Object final : QDBusVirtualObject {
  explicit Object(const FakeLogindSetup& setup) : state(setup) {}
  ~Object() override {
    for (const int fd : inhibitorReadEnds) ::close(fd);
  }

  mutable std::mutex mutex;
  FakeLogindSetup state;  // guarded by mutex, like the two below
  std::vector<FakeInhibition> inhibitions;
  std::vector<int> inhibitorReadEnds;

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    std::lock_guard lock(mutex);
    if (message.path() == kManagerPath && message.interface() == kManager &&
        message.member() == QLatin1String("Inhibit") &&
        message.signature() == QLatin1String("ssss")) {
      connection.send(inhibit(message));
    } else {
      connection.send(answer(message));
    }
    return true;
  }

  QDBusMessage inhibit(const QDBusMessage& m) {
    const QList<QVariant> args = m.arguments();
    inhibitions.push_back({args.at(0).toString(), args.at(1).toString(), args.at(2).toString(),
                           args.at(3).toString()});
    if (state.refuseInhibit) {
      return m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                QStringLiteral("Permission denied"));
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
      return m.createErrorReply(QDBusError::Failed, QStringLiteral("no pipe"));
    }
    inhibitorReadEnds.push_back(ends[0]);
    // The descriptor object holds a copy; the fake keeps no write end itself.
    const QDBusUnixFileDescriptor handedOut(ends[1]);
    ::close(ends[1]);
    return m.createReply(QVariant::fromValue(handedOut));
  }

  QDBusMessage answer(const QDBusMessage& m) const {
    const QString member = m.member();
    const QList<QVariant> args = m.arguments();
    if (m.path() == kManagerPath && m.interface() == kManager) {
      if (member == QLatin1String("GetSessionByPID") && m.signature() == QLatin1String("u")) {
        switch (state.processSession) {
          case FakeLogindSetup::ProcessSession::none:
            return m.createErrorReply(QStringLiteral("org.freedesktop.login1.NoSessionForPID"),
                                      QStringLiteral("PID does not belong to any known session"));
          case FakeLogindSetup::ProcessSession::graphical:
            return m.createReply(QVariant::fromValue(QDBusObjectPath(kGraphicalSession)));
          case FakeLogindSetup::ProcessSession::text:
            return m.createReply(QVariant::fromValue(QDBusObjectPath(kTextSession)));
        }
      }
      if (member == QLatin1String("GetSession") && m.signature() == QLatin1String("s")) {
        const QString id = args.at(0).toString();
        if (id == QLatin1String("2")) {
          return m.createReply(QVariant::fromValue(QDBusObjectPath(kGraphicalSession)));
        }
        if (id == QLatin1String("1")) {
          return m.createReply(QVariant::fromValue(QDBusObjectPath(kTextSession)));
        }
        return m.createErrorReply(QStringLiteral("org.freedesktop.login1.NoSuchSession"), id);
      }
      if (member == QLatin1String("GetUser") && m.signature() == QLatin1String("u")) {
        return m.createReply(QVariant::fromValue(QDBusObjectPath(kUserPath)));
      }
    }
    if (m.interface() == kProperties && member == QLatin1String("Get") &&
        m.signature() == QLatin1String("ss")) {
      const auto properties = propertiesOf(m.path(), args.at(0).toString());
      const auto found = properties.constFind(args.at(1).toString());
      if (found != properties.constEnd()) {
        return m.createReply(QVariant::fromValue(QDBusVariant(*found)));
      }
    }
    if (m.interface() == kProperties && member == QLatin1String("GetAll") &&
        m.signature() == QLatin1String("s")) {
      return m.createReply(QVariant(propertiesOf(m.path(), args.at(0).toString())));
    }
    return m.createErrorReply(QDBusError::UnknownMethod, member);
  }

  QVariantMap propertiesOf(const QString& path, const QString& interface) const {
    QVariantMap properties;
    if (path == kUserPath && interface == kUser) {
      QDBusArgument display;
      display.beginStructure();
      display << (state.userDisplay ? QStringLiteral("2") : QString())
              << QDBusObjectPath(state.userDisplay ? kGraphicalSession : QStringLiteral("/"));
      display.endStructure();
      properties.insert(QStringLiteral("Display"), QVariant::fromValue(display));
    } else if (path == kGraphicalSession && interface == kSession) {
      properties.insert(QStringLiteral("Id"), QStringLiteral("2"));
      properties.insert(QStringLiteral("Type"), QStringLiteral("x11"));
      properties.insert(QStringLiteral("Class"), QStringLiteral("user"));
      if (state.active) properties.insert(QStringLiteral("Active"), *state.active);
      if (state.lockedHint) properties.insert(QStringLiteral("LockedHint"), *state.lockedHint);
    } else if (path == kTextSession && interface == kSession) {
      properties.insert(QStringLiteral("Id"), QStringLiteral("1"));
      properties.insert(QStringLiteral("Type"), QStringLiteral("tty"));
      properties.insert(QStringLiteral("Class"), QStringLiteral("user"));
      properties.insert(QStringLiteral("Active"), true);
      properties.insert(QStringLiteral("LockedHint"), false);
    }
    return properties;
  }
};

FakeLogind::FakeLogind(PrivateBus& bus, const FakeLogindSetup& setup)
    : connection_(bus.connect()), object_(std::make_unique<Object>(setup)) {
  if (!connection_.registerVirtualObject(kManagerPath, object_.get(), QDBusConnection::SubPath) ||
      !connection_.registerService(kService)) {
    ADD_FAILURE() << "the fake logind could not take its name";
  }
  // Calls are delivered on the object's thread: not the test's, which blocks
  // while the client under test waits for an answer.
  object_->moveToThread(&thread_);
  thread_.start();
}

FakeLogind::~FakeLogind() {
  connection_.unregisterService(kService);
  connection_.unregisterObject(kManagerPath, QDBusConnection::UnregisterTree);
  thread_.quit();
  thread_.wait();
}

void FakeLogind::setActive(bool active) {
  std::lock_guard lock(object_->mutex);
  object_->state.active = active;
}

void FakeLogind::setLockedHint(bool locked) {
  std::lock_guard lock(object_->mutex);
  object_->state.lockedHint = locked;
}

void FakeLogind::sendPrepareForSleep(bool starting) {
  sendSignal(kManagerPath, kManager, QStringLiteral("PrepareForSleep"), {starting});
}

void FakeLogind::sendLock() {
  sendSignal(kGraphicalSession, kSession, QStringLiteral("Lock"), {});
}

void FakeLogind::sendUnlock() {
  sendSignal(kGraphicalSession, kSession, QStringLiteral("Unlock"), {});
}

void FakeLogind::sendPropertiesChanged(const QVariantMap& changed, const QStringList& invalidated) {
  sendSignal(kGraphicalSession, kProperties, QStringLiteral("PropertiesChanged"),
             {kSession, changed, invalidated});
}

std::vector<FakeInhibition> FakeLogind::inhibitions() const {
  std::lock_guard lock(object_->mutex);
  return object_->inhibitions;
}

bool FakeLogind::inhibitorReleased(std::size_t index, int timeoutMs) const {
  int fd = -1;
  {
    std::lock_guard lock(object_->mutex);
    if (index >= object_->inhibitorReadEnds.size()) return false;
    fd = object_->inhibitorReadEnds[index];
  }
  // The read end reports a hang-up once no write end is left anywhere.
  pollfd watch{fd, POLLIN, 0};
  return ::poll(&watch, 1, timeoutMs) == 1 && (watch.revents & POLLHUP) != 0;
}

void FakeLogind::sendSignal(const QString& path, const QString& interface, const QString& name,
                            const QVariantList& arguments) {
  QDBusMessage message = QDBusMessage::createSignal(path, interface, name);
  message.setArguments(arguments);
  if (!connection_.send(message))
    ADD_FAILURE() << "the fake logind could not send " << name.toStdString();
}

}  // namespace kelvo::platform::testing
