#include "accessibility_reader_support.hpp"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QStringList>
#include <set>

namespace kelvo::testing {
namespace {

constexpr int kCallTimeoutMs = 5000;
const QString kConnectionName = QStringLiteral("kelvo-test-reader");
const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

QDBusConnection readerBus(const std::string& address) {
  return QDBusConnection::connectToBus(QString::fromStdString(address), kConnectionName);
}

QDBusMessage ask(const QDBusConnection& bus, const AccessibleElement& element,
                 const QString& interface, const QString& method, const QVariantList& args = {}) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QString::fromStdString(element.bus), QString::fromStdString(element.path), interface, method);
  call.setArguments(args);
  return bus.call(call, QDBus::Block, kCallTimeoutMs);
}

// An error that says the application did not answer, as opposed to one it gave.
bool unanswered(const QDBusMessage& reply) {
  if (reply.type() != QDBusMessage::ErrorMessage) return false;
  const QString name = reply.errorName();
  return name == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
         name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
         name == QLatin1String("org.freedesktop.DBus.Error.Disconnected") ||
         name == QLatin1String("org.freedesktop.DBus.Error.Timeout");
}

std::string describe(const AccessibleElement& element, const QString& what,
                     const QDBusMessage& reply) {
  return element.path + " " + what.toStdString() + ": " + reply.errorName().toStdString() + " " +
         reply.errorMessage().toStdString();
}

// An a(so) answer: references to elements.
std::vector<AccessibleElement> references(const QDBusMessage& reply) {
  std::vector<AccessibleElement> out;
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return out;
  const auto list = reply.arguments().at(0).value<QDBusArgument>();
  list.beginArray();
  while (!list.atEnd()) {
    QString bus;
    QDBusObjectPath path;
    list.beginStructure();
    list >> bus >> path;
    list.endStructure();
    out.push_back({bus.toStdString(), path.path().toStdString()});
  }
  list.endArray();
  return out;
}

std::string nameOf(const QDBusConnection& bus, const AccessibleElement& element) {
  const QDBusMessage name =
      ask(bus, element, kProperties, QStringLiteral("Get"), {kAccessible, QStringLiteral("Name")});
  if (name.type() != QDBusMessage::ReplyMessage || name.arguments().isEmpty()) return {};
  return name.arguments().at(0).value<QDBusVariant>().variant().toString().toStdString();
}

}  // namespace

AccessibilityReader::AccessibilityReader() {
  const QDBusMessage reply = QDBusConnection::sessionBus().call(
      QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"),
                                     QStringLiteral("/org/a11y/bus"),
                                     QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
      QDBus::Block, kCallTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
  const std::string address = reply.arguments().at(0).toString().toStdString();
  if (readerBus(address).isConnected()) address_ = address;
}

std::optional<AccessibleElement> AccessibilityReader::application(pid_t pid) const {
  if (!connected()) return std::nullopt;
  const QDBusConnection bus = readerBus(address_);
  const AccessibleElement registry{"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"};
  for (const auto& app :
       references(ask(bus, registry, kAccessible, QStringLiteral("GetChildren")))) {
    const QDBusMessage owner = bus.call(
        QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"))
            << QString::fromStdString(app.bus),
        QDBus::Block, kCallTimeoutMs);
    if (owner.type() == QDBusMessage::ReplyMessage && !owner.arguments().isEmpty() &&
        owner.arguments().at(0).toUInt() == static_cast<unsigned>(pid)) {
      return app;
    }
  }
  return std::nullopt;
}

AccessibilityWalk AccessibilityReader::walk(const AccessibleElement& application) const {
  AccessibilityWalk walk;
  if (!connected()) {
    walk.failure = "no accessibility bus";
    return walk;
  }
  const QDBusConnection bus = readerBus(address_);
  std::vector<AccessibleElement> pending{application};
  std::set<std::string> seen;
  while (!pending.empty()) {
    const AccessibleElement element = pending.back();
    pending.pop_back();
    if (!seen.insert(element.bus + element.path).second) continue;
    ++walk.elements;
    const QDBusMessage interfaces = ask(bus, element, kAccessible, QStringLiteral("GetInterfaces"));
    if (unanswered(interfaces)) {
      walk.failure = describe(element, QStringLiteral("GetInterfaces"), interfaces);
      return walk;
    }
    const QStringList names = interfaces.arguments().isEmpty()
                                  ? QStringList()
                                  : interfaces.arguments().at(0).toStringList();
    for (const QString& interface : names) {
      const QDBusMessage all =
          ask(bus, element, kProperties, QStringLiteral("GetAll"), {interface});
      if (unanswered(all)) {
        walk.failure = describe(element, QStringLiteral("GetAll ") + interface, all);
        return walk;
      }
    }
    const QDBusMessage children = ask(bus, element, kAccessible, QStringLiteral("GetChildren"));
    if (unanswered(children)) {
      walk.failure = describe(element, QStringLiteral("GetChildren"), children);
      return walk;
    }
    const auto found = references(children);
    if (element.path == application.path) {
      for (const auto& window : found) walk.windows.push_back(nameOf(bus, window));
    }
    pending.insert(pending.end(), found.begin(), found.end());
  }
  return walk;
}

std::optional<ScreenRect> AccessibilityReader::extents(const AccessibleElement& application,
                                                       const std::string& window,
                                                       const std::string& name) const {
  if (!connected()) return std::nullopt;
  const QDBusConnection bus = readerBus(address_);
  std::vector<AccessibleElement> pending;
  for (const auto& child :
       references(ask(bus, application, kAccessible, QStringLiteral("GetChildren")))) {
    if (nameOf(bus, child) == window) pending.push_back(child);
  }
  // Breadth first, so the first match is the shallowest.
  std::set<std::string> seen;
  for (std::size_t next = 0; next < pending.size(); ++next) {
    const AccessibleElement element = pending[next];
    if (!seen.insert(element.bus + element.path).second) continue;
    if (next > 0 && nameOf(bus, element) == name) {
      const QDBusMessage reply = ask(bus, element, QStringLiteral("org.a11y.atspi.Component"),
                                     QStringLiteral("GetExtents"), {QVariant::fromValue(0u)});
      if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::nullopt;
      }
      ScreenRect rect;
      const auto box = reply.arguments().at(0).value<QDBusArgument>();
      box.beginStructure();
      box >> rect.x >> rect.y >> rect.width >> rect.height;
      box.endStructure();
      return rect;
    }
    const auto children = references(ask(bus, element, kAccessible, QStringLiteral("GetChildren")));
    pending.insert(pending.end(), children.begin(), children.end());
  }
  return std::nullopt;
}

}  // namespace kelvo::testing
