#pragma once

#include <optional>

#include <boost/signals2/signal.hpp>

namespace kelvo::platform {

// What the login session says about the screen, as far as it is known. An
// absent fact is one the session does not report.
struct LoginSessionRecord {
  std::optional<bool> screenLocked;  // the screen is locked
  std::optional<bool> onConsole;     // this session is the one in front
  friend bool operator==(const LoginSessionRecord&, const LoginSessionRecord&) = default;
};

// The six system events that change whether an agent may act.
enum class LoginSessionEvent {
  willSleep,              // the computer is about to sleep
  didWake,                // it woke up
  sessionResignedActive,  // another session came to the front
  sessionBecameActive,    // this session came back to the front
  screenLocked,
  screenUnlocked,
};

// The graphical login session of this user: its current record and the events
// that change it. Events are delivered on the main thread.
class LoginSession {
 public:
  virtual ~LoginSession() = default;

  // The current record, or nothing when there is no graphical login session.
  // Callable on any thread.
  virtual std::optional<LoginSessionRecord> current() const = 0;

  // Emitted on the main thread for each event, in arrival order.
  boost::signals2::signal<void(LoginSessionEvent)>& events() { return events_; }

 protected:
  boost::signals2::signal<void(LoginSessionEvent)> events_;
};

}  // namespace kelvo::platform
