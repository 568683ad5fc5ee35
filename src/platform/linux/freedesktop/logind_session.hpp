#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <sys/types.h>
#include <unistd.h>

#include "platform/login_session.hpp"

class QDBusConnection;

namespace kelvo::platform {

struct LogindSessionOptions {
  pid_t pid = ::getpid();  // the process whose session is looked for
  uid_t uid = ::getuid();  // the user whose display session is the second choice
  // Whether the X display can be reached, asked once when logind knows no
  // graphical session for us; empty: xDisplayReachable() of $DISPLAY.
  std::function<bool()> displayReachable;
};

// The login session from systemd-logind over D-Bus.
//
// At construction the session is looked up once, on the given bus (the system
// bus by default): the session of `pid` (Manager.GetSessionByPID), else the
// user's display session (the "Display" property of Manager.GetUser(uid)).
// Only a graphical session (type "x11", "wayland" or "mir") counts. Its "Active"
// property is the record's onConsole, its "LockedHint" property (with the
// session's Lock and Unlock signals) the record's screenLocked; a property the
// session lacks leaves the fact absent. Manager.PrepareForSleep gives willSleep
// and didWake whenever logind is on the bus.
//
// Without such a session (no bus, no logind, a text-only or remote login) a
// reachable X display counts as a graphical session: the record reports no
// facts. When the display cannot be reached either, there is no session. In
// both cases only sleep and wake events can follow.
//
// Construct and destroy on the main thread, after the QCoreApplication: the
// lookup blocks it (each call at most a few seconds). The D-Bus signals are then
// received on a thread of the session's own, which updates the cached record,
// calls the arrival handler at once and queues each event for events() on the
// main thread's event loop. current() reads the cached copy and may be called
// on any thread.
class LogindSession final : public LoginSession {
 public:
  LogindSession();  // on the system bus, for this process
  explicit LogindSession(const QDBusConnection& bus, LogindSessionOptions options = {});
  ~LogindSession() override;
  LogindSession(const LogindSession&) = delete;
  LogindSession& operator=(const LogindSession&) = delete;

  std::optional<LoginSessionRecord> current() const override;

 private:
  struct Impl;  // keeps Qt out of this header
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvo::platform
