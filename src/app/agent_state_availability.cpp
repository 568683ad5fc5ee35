// Availability: computed from the login session, changed by its events,
// recorded in a history of 50 changes and in the activity log.

#include <boost/asio/post.hpp>

#include "app/activity_wording.hpp"
#include "app/agent_state.hpp"
#include "app/stored_list.hpp"
#include "base/uuid_text.hpp"
#include "platform/localization.hpp"
#include "protocol/agent_error.hpp"

namespace kelvo {

Availability AgentState::currentAvailability(const platform::LoginSession& session) {
  const std::optional<platform::LoginSessionRecord> record = session.current();
  if (!record) return Availability::noGUISession;
  if (record->screenLocked == true) return Availability::screenLocked;
  if (record->onConsole == false) return Availability::noGUISession;
  return Availability::ready;
}

Availability AgentState::currentAvailability() const {
  return currentAvailability(services_.loginSession);
}

void AgentState::refreshAvailability() {
  setAvailability(currentAvailability());
}

namespace {

// What the lock and sleep signals make the availability, written to the mirror as they arrive:
// agents stop at once. The other events wait for the main thread.
std::optional<Availability> stopping(platform::LoginSessionEvent event) {
  switch (event) {
    case platform::LoginSessionEvent::willSleep:
      return Availability::asleep;
    case platform::LoginSessionEvent::screenLocked:
      return Availability::screenLocked;
    default:
      return std::nullopt;
  }
}

}  // namespace

void AgentState::observeSystemEvents() {
  // Each event is taken where it arrives and applied on the main thread in arrival order; the
  // handler is removed with this state.
  services_.loginSession.setArrivalHandler(
      [mirror = mirror_, main = services_.main,
       alive = std::weak_ptr(alive_)](platform::LoginSessionEvent event) {
        std::optional<std::uint64_t> ahead;
        if (const auto value = stopping(event)) {
          ahead = mirror->update([&](StateMirror& now) {
            now.availability = std::string(json::rawValue(*value));
            return ++now.availabilityAhead;
          });
        }
        boost::asio::post(main, [alive, event, ahead] {
          if (const auto self = alive.lock()) (*self)->onLoginSessionEvent(event, ahead);
        });
      });
}

void AgentState::onLoginSessionEvent(platform::LoginSessionEvent event,
                                     std::optional<std::uint64_t> ahead) {
  using Event = platform::LoginSessionEvent;
  switch (event) {
    case Event::willSleep:
      assignAvailability(Availability::asleep, ahead);
      return;
    case Event::screenLocked:
      assignAvailability(Availability::screenLocked, ahead);
      return;
    case Event::didWake:
    case Event::sessionResignedActive:
    case Event::sessionBecameActive:
    case Event::screenUnlocked:
      assignAvailability(currentAvailability(), ahead);
      return;
  }
}

void AgentState::recordAvailabilityChange(Availability from, Availability to) {
  if (from == to) return;
  std::vector<AvailabilityChange> history;
  history.reserve(availabilityHistory_.size() + 1);
  history.push_back(
      {.id = base::newUuidText(), .at = services_.wall.now(), .from = from, .to = to});
  history.insert(history.end(), availabilityHistory_.begin(), availabilityHistory_.end());
  // One change in, at most one out: a longer restored history keeps its length.
  if (history.size() > kHistoryCap) history.pop_back();
  assignHistory(std::move(history));
  stored::persist(services_.settings, kAvailabilityHistoryKey, availabilityHistory_);
  log(L("activity.thisMac"), ActivityWording::availability(from, to), {.kind = ActivityKind::mac});
}

}  // namespace kelvo
