#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <vector>

namespace kelvo::platform::testing {

// A dbus-daemon of its own for one test, so that tests running side by side in
// one desktop session never share the name org.freedesktop.login1.
class PrivateBus {
 public:
  PrivateBus();   // fails the test when the daemon does not start
  ~PrivateBus();  // closes the connections made here, then stops the daemon
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  bool started() const { return !address_.isEmpty(); }
  // A new connection to the bus, closed with the bus.
  QDBusConnection connect();

 private:
  QProcess daemon_;
  QString address_;
  QStringList names_;
};

// What the fake logind reports. It knows two sessions: a graphical one
// (kGraphicalSession) whose Active and LockedHint the test controls, and a
// text-only one (kTextSession).
struct FakeLogindSetup {
  enum class ProcessSession { none, graphical, text };
  ProcessSession processSession = ProcessSession::graphical;  // GetSessionByPID
  bool userDisplay = true;                 // the user's "Display" names the graphical session
  std::optional<bool> active = true;       // absent: the property is missing
  std::optional<bool> lockedHint = false;  // absent: the property is missing
  bool refuseInhibit = false;              // Manager.Inhibit answers with an error
};

// One Manager.Inhibit call the fake logind received.
struct FakeInhibition {
  QString what, who, why, mode;
};

// A logind-shaped service on a private bus: Manager (GetSessionByPID,
// GetSession, GetUser, Inhibit, PrepareForSleep), User ("Display") and Session objects
// (properties, Lock, Unlock, PropertiesChanged). It answers on a thread of its
// own, so a client may make blocking calls to it from the test's thread.
class FakeLogind {
 public:
  static const QString kGraphicalSession;
  static const QString kTextSession;

  FakeLogind(PrivateBus& bus, const FakeLogindSetup& setup);
  ~FakeLogind();
  FakeLogind(const FakeLogind&) = delete;
  FakeLogind& operator=(const FakeLogind&) = delete;

  // Change the graphical session's properties without announcing it.
  void setActive(bool active);
  void setLockedHint(bool locked);

  // Signals, sent from logind's own connection in the order of the calls.
  void sendPrepareForSleep(bool starting);
  void sendLock();
  void sendUnlock();
  void sendPropertiesChanged(const QVariantMap& changed, const QStringList& invalidated = {});

  // The Inhibit calls so far. Each granted one hands out the write end of a
  // pipe whose read end the fake keeps.
  std::vector<FakeInhibition> inhibitions() const;
  // Whether every copy of the descriptor handed out by the `index`th granted
  // call has been closed, waiting at most `timeoutMs` for it.
  bool inhibitorReleased(std::size_t index, int timeoutMs) const;

  struct Object;

 private:
  void sendSignal(const QString& path, const QString& interface, const QString& name,
                  const QVariantList& arguments);

  QDBusConnection connection_;
  QThread thread_;
  std::unique_ptr<Object> object_;
};

}  // namespace kelvo::platform::testing
