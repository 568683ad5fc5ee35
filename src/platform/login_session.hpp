#pragma once

#include <functional>
#include <mutex>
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
// that change it. Each event is received on a thread of the session's own, which
// hands it to the arrival handler at once and then to events() on the main thread.
class LoginSession {
 public:
  virtual ~LoginSession() = default;

  // The current record, or nothing when there is no graphical login session.
  // Callable on any thread. It already holds what an event announces when the
  // event reaches either receiver.
  virtual std::optional<LoginSessionRecord> current() const = 0;

  // Emitted on the main thread for each event, in arrival order.
  boost::signals2::signal<void(LoginSessionEvent)>& events() { return events_; }

  // For what must not wait for a busy main thread: `handler` runs on the
  // receiving thread for each event as it arrives, before events() has it, in
  // the same order. It must be short and safe on any thread. One handler; an
  // empty one removes it, and once that call returns the old one no longer runs.
  // Callable on any thread.
  void setArrivalHandler(std::function<void(LoginSessionEvent)> handler) {
    std::lock_guard lock(arrivalMutex_);
    arrival_ = std::move(handler);
  }

 protected:
  // Implementations call it on the receiving thread for each event, before they
  // queue the event for events().
  void arrived(LoginSessionEvent event) {
    std::lock_guard lock(arrivalMutex_);
    if (arrival_) arrival_(event);
  }

  boost::signals2::signal<void(LoginSessionEvent)> events_;

 private:
  std::mutex arrivalMutex_;
  std::function<void(LoginSessionEvent)> arrival_;
};

}  // namespace kelvo::platform
