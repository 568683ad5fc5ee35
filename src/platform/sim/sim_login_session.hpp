#pragma once

#include <mutex>
#include <optional>

#include "platform/login_session.hpp"

namespace kelvo::platform {

// A login session that is unlocked and in front: what the simulated desktop
// starts with unless its scenario says otherwise.
inline constexpr LoginSessionRecord kReadySessionRecord{.screenLocked = false, .onConsole = true};

// The simulated login session. Tests set its record (or no session at all) and
// fire its events by hand; the two are independent, so a test first sets the
// record an event implies and then fires the event, as the real session does.
class SimLoginSession final : public LoginSession {
 public:
  explicit SimLoginSession(std::optional<LoginSessionRecord> record = kReadySessionRecord)
      : record_(record) {}

  std::optional<LoginSessionRecord> current() const override;

  // Replaces the record; nullopt means there is no graphical login session.
  // Fires nothing. Callable on any thread.
  void setRecord(std::optional<LoginSessionRecord> record);

  // The two halves of an event's delivery: arrive() runs the arrival handler on
  // the calling thread (the one that receives events), deliver() emits events()
  // on the calling thread (the one that plays the main thread).
  void arrive(LoginSessionEvent event) { arrived(event); }
  void deliver(LoginSessionEvent event) { events_(event); }
  // Both at once on the calling thread, for a test that plays both threads.
  void fire(LoginSessionEvent event) {
    arrive(event);
    deliver(event);
  }

 private:
  mutable std::mutex mutex_;
  std::optional<LoginSessionRecord> record_;
};

}  // namespace kelvo::platform
