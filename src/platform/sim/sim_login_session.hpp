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

  // Emits `event` synchronously on the calling thread: call it on the thread
  // that plays the main thread in the test.
  void fire(LoginSessionEvent event) { events_(event); }

 private:
  mutable std::mutex mutex_;
  std::optional<LoginSessionRecord> record_;
};

}  // namespace kelvo::platform
