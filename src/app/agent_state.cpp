// The state itself: published properties, mirror, pause, working flag, service
// connection state and restoring the stored lists.

#include "app/agent_state.hpp"

#include <algorithm>

#include <boost/asio/post.hpp>
#include <boost/system/error_code.hpp>

#include "app/stored_list.hpp"
#include "platform/localization.hpp"

namespace kelvo {

AgentState::AgentState(Services services)
    : services_(std::move(services)),
      mirror_(std::make_shared<LockedBox<StateMirror>>(StateMirror{})),
      activityStorage_(services_.settings),
      activityLog_(activityStorage_, services_.wall,
                   [this](const std::vector<ActivityEntry>& entries, ActivityLogChange change) {
                     signals_.changed();
                     signals_.activity(entries, change);
                   }),
      alive_(std::make_shared<AgentState*>(this)) {
  showAgentCursor_ = services_.settings.getBool(kShowAgentCursorKey).value_or(true);
}

AgentState::~AgentState() {
  if (isObserving_) services_.loginSession.setArrivalHandler({});
  alive_.reset();
  if (workingReset_) workingReset_->cancel();
}

// ---- Published properties

void AgentState::assignConnections(Connections connections) {
  connections_ = std::move(connections);
  std::map<std::string, std::vector<AgentScope>> scopes;
  for (const auto& [id, connection] : connections_) scopes.emplace(id, connection.scopes);
  mirror_->update([&](StateMirror& mirror) { mirror.grantedScopes = std::move(scopes); });
  publish(signals_.connections, connections_);
}

void AgentState::assignHistory(std::vector<AvailabilityChange> history) {
  availabilityHistory_ = std::move(history);
  publish(signals_.availabilityHistory, availabilityHistory_);
}

void AgentState::assignWorking(bool working) {
  isAgentWorking_ = working;
  publish(signals_.isAgentWorking, isAgentWorking_);
}

void AgentState::setPaused(bool paused) {
  assignPaused(paused, std::nullopt, true);
}

void AgentState::pauseForUpdate() {
  assignPaused(true, std::nullopt, false);
}

void AgentState::assignPaused(bool paused, std::optional<std::uint64_t> ahead, bool byOwner) {
  const bool previous = paused_;
  paused_ = paused || programRemoved_;
  // A resume ends the owner's pause whoever paused; the program's pause never makes one.
  if (!paused) {
    ownerPaused_ = false;
  } else if (byOwner) {
    ownerPaused_ = true;
  }
  mirror_->update([&](StateMirror& mirror) {
    if (ahead) mirror.pauseCaughtUp = std::max(mirror.pauseCaughtUp, *ahead);
    if (mirror.pauseCaughtUp == mirror.pauseAhead || programRemoved_) mirror.paused = paused_;
  });
  publish(signals_.paused, paused_);
  if (paused_ != previous && onPauseChanged_) onPauseChanged_(paused_);
}

void AgentState::setUpdateWaiting(std::string version) {
  updateWaiting_ = std::move(version);
  signals_.changed();
}

void AgentState::setProgramRemoved() {
  programRemoved_ = true;
  // Held under the mirror's lock, where the pause key toggles: a press from now on toggles
  // nothing.
  mirror_->update([this](StateMirror& mirror) {
    pauseHeld_->store(true);
    mirror.paused = true;
  });
  assignPaused(true, std::nullopt, false);
}

void AgentState::setAvailability(Availability availability) {
  assignAvailability(availability, std::nullopt);
}

void AgentState::assignAvailability(Availability availability, std::optional<std::uint64_t> ahead) {
  const Availability previous = availability_;
  availability_ = availability;
  mirror_->update([&](StateMirror& mirror) {
    if (ahead) mirror.availabilityCaughtUp = std::max(mirror.availabilityCaughtUp, *ahead);
    if (mirror.availabilityCaughtUp == mirror.availabilityAhead) {
      mirror.availability = std::string(json::rawValue(availability));
    }
  });
  publish(signals_.availability, availability_);
  recordAvailabilityChange(previous, availability);
}

std::function<void()> AgentState::pauseKeyHandler(std::function<void()> report) {
  return [mirror = mirror_, held = pauseHeld_, main = services_.main, alive = std::weak_ptr(alive_),
          report = std::move(report)] {
    const std::uint64_t ahead = mirror->update([&held](StateMirror& now) {
      if (held->load()) return now.pauseAhead;
      now.paused = !now.paused;
      return ++now.pauseAhead;
    });
    boost::asio::post(main, [alive, report, ahead] {
      const auto self = alive.lock();
      if (!self) return;
      if (report) report();
      // Toggled as the main thread has it: the mirror takes this value once it is the newest.
      (*self)->assignPaused(!(*self)->paused_, ahead, true);
    });
  };
}

void AgentState::setKeepAwakeWhileWorking(bool keepAwake) {
  keepAwakeWhileWorking_ = keepAwake;
  publish(signals_.keepAwakeWhileWorking, keepAwakeWhileWorking_);
}

void AgentState::setShowAgentCursor(bool show) {
  showAgentCursor_ = show;
  services_.settings.setBool(kShowAgentCursorKey, show);
  publish(signals_.showAgentCursor, showAgentCursor_);
}

// ---- Hooks

void AgentState::setOnPauseChanged(std::function<void(bool)> hook) {
  onPauseChanged_ = std::move(hook);
}

void AgentState::setDisplayRefresh(std::function<void()> refresh) {
  refreshDisplay_ = std::move(refresh);
}

void AgentState::setOnShow(OwnerQuestion what, bool onShow) {
  const bool before = ownerAsked();
  (what == OwnerQuestion::linkOffer ? offerOnShow_ : questionOnShow_) = onShow;
  const bool asked = ownerAsked();
  mirror_->update([asked](StateMirror& mirror) { mirror.ownerAsked = asked; });
  // Told like a published change: what must let go of agents' input when the owner's turn comes
  // watches `changed`.
  if (asked != before) signals_.changed();
}

// ---- Lifecycle

void AgentState::startObserving() {
  if (isObserving_) return;
  isObserving_ = true;
  restoreSavedEntries();
  observeSystemEvents();
  setAvailability(currentAvailability());
  if (refreshDisplay_) refreshDisplay_();
}

void AgentState::restoreSavedEntries() {
  Connections connections;
  // In array order: of two stored connections with one id, the later wins.
  for (GrantedConnection& connection :
       stored::restore<GrantedConnection>(services_.settings, kConnectionsKey)
           .value_or(std::vector<GrantedConnection>{})) {
    std::string id = connection.id;
    connections.insert_or_assign(std::move(id), std::move(connection));
  }
  assignConnections(std::move(connections));
  // Taken as stored: the caps apply from the next insertion on.
  activityLog_.restore();
  assignHistory(stored::restore<AvailabilityChange>(services_.settings, kAvailabilityHistoryKey)
                    .value_or(std::vector<AvailabilityChange>{}));
}

// ---- Working flag

void AgentState::markWorking() {
  assignWorking(true);
  if (!workingReset_) {
    workingReset_ = std::make_unique<platform::Timer>(services_.continuous, services_.main);
  }
  // A new wait replaces (cancels) the pending one; the generation makes sure a
  // completion that was already on its way cannot clear the flag either.
  const std::uint64_t generation = ++workingGeneration_;
  std::weak_ptr<AgentState*> alive = alive_;
  workingReset_->asyncWait(kWorkingHold, [alive, generation](boost::system::error_code ec) {
    if (ec) return;
    const std::shared_ptr<AgentState*> self = alive.lock();
    if (!self || (*self)->workingGeneration_ != generation) return;
    (*self)->assignWorking(false);
  });
}

// ---- Live agents and service connection

void AgentState::setLiveAgents(ComputerAgents agents) {
  if (agents == liveAgents_) return;
  liveAgents_ = std::move(agents);
  publish(signals_.liveAgents, liveAgents_);
}

void AgentState::setGatewayState(GatewayConnectionState state) {
  using Case = GatewayConnectionState::Case;
  if (state == gateway_) return;
  const Case previous = gateway_.kind();
  gateway_ = std::move(state);
  publish(signals_.gateway, gateway_);
  if (!gateway_.is(Case::connected)) {
    liveAgents_ = ComputerAgents::none();
    publish(signals_.liveAgents, liveAgents_);
  }

  std::optional<std::string> summary;
  std::optional<std::string> note;
  switch (gateway_.kind()) {
    case Case::tokenRejected:
      // An equal previous state returned above, so the previous one differs.
      summary = L("activity.tokenRejected");
      break;
    case Case::updateRequired:
      summary = L("activity.updateRequired");
      break;
    case Case::retrying:
      if (previous == Case::connected) {
        summary = L("activity.connectionLost");
        note = gateway_.reason();
      }
      break;
    case Case::connected:
      if (previous == Case::connecting || previous == Case::retrying) {
        summary = L("activity.connected");
      }
      break;
    case Case::notLinked:
    case Case::connecting:
    case Case::keyringLocked:
    case Case::noKeyring:
    case Case::keyringNotAnswering:
    case Case::keyringFailing:
      break;
  }
  if (summary) {
    log(L("activity.server"), std::move(*summary),
        {.kind = ActivityKind::server, .note = std::move(note)});
  }
}

}  // namespace kelvo
