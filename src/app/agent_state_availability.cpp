// Availability: computed from the login session, changed by its events,
// recorded in a history of 50 changes and in the activity log.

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

void AgentState::observeSystemEvents() {
  // Events arrive on the main thread; the connection ends with this state.
  loginSessionEvents_ = services_.loginSession.events().connect(
      [this](platform::LoginSessionEvent event) { onLoginSessionEvent(event); });
}

void AgentState::onLoginSessionEvent(platform::LoginSessionEvent event) {
  using Event = platform::LoginSessionEvent;
  switch (event) {
    case Event::willSleep:
      setAvailability(Availability::asleep);
      return;
    case Event::screenLocked:
      setAvailability(Availability::screenLocked);
      return;
    case Event::didWake:
    case Event::sessionResignedActive:
    case Event::sessionBecameActive:
    case Event::screenUnlocked:
      setAvailability(currentAvailability());
      return;
  }
}

void AgentState::recordAvailabilityChange(Availability from, Availability to) {
  if (from == to) return;
  std::vector<AvailabilityChange> history;
  history.reserve(availabilityHistory_.size() + 1);
  history.push_back(
      {.id = platform::newUuidText(), .at = services_.wall.now(), .from = from, .to = to});
  history.insert(history.end(), availabilityHistory_.begin(), availabilityHistory_.end());
  // One change in, at most one out: a longer restored history keeps its length.
  if (history.size() > kHistoryCap) history.pop_back();
  assignHistory(std::move(history));
  stored::persist(services_.settings, kAvailabilityHistoryKey, availabilityHistory_);
  log(L("activity.thisMac"), ActivityWording::availability(from, to), {.kind = ActivityKind::mac});
}

}  // namespace kelvo
