#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "app/activity_entry.hpp"
#include "app/activity_log.hpp"
#include "app/availability_change.hpp"
#include "app/granted_connection.hpp"
#include "app/settings_activity_storage.hpp"
#include "base/locked_box.hpp"
#include "platform/clock.hpp"
#include "platform/executor.hpp"
#include "platform/login_session.hpp"
#include "platform/settings_store.hpp"
#include "protocol/agent_scope.hpp"
#include "protocol/availability.hpp"
#include "protocol/computer_agents.hpp"
#include "protocol/state_mirror.hpp"
#include "service/gateway_connection_state.hpp"

namespace kelvo {

// The application-wide observable state: granted connections, activity log,
// pause, availability and its history, owner settings, the agent-working flag,
// live agents and the state of the service connection.
//
// One instance, owned and used by the main thread only; services on other
// executors hop to the main thread to call it. The one cross-thread view is
// the mirror (paused, availability, granted connection ids), a LockedBox.
//
// The mirror is written with every change, and ahead of it for the changes
// that must not wait for a busy main thread: the pause key and the lock and
// sleep signals, received on threads of their own, write their value there at
// once, so that the checks before each request and between the steps of a
// running action stop at once; the same change of this state follows on the
// main thread, in arrival order, with its notifications and hooks. Until the
// main thread has applied the newest such change, its own writes of that value
// (a pause button, a wake) leave the mirror to it, so an older change never
// undoes a newer one there.
//
// Observing: every assignment of a published property emits `changed` and the
// property's own stream with the assigned value, also when it equals the old
// one (setLiveAgents and setGatewayState compare first and do nothing for an
// equal value). Both are emitted after the value and the mirror are updated,
// before the hooks and recordings that the assignment triggers. The activity
// stream also tells how the log changed, so that a view of it redraws only that.
//
// The operations are split over several files by topic: this state, its
// connections and its availability tracking; the activity log is an ActivityLog
// kept in the settings.
class AgentState final {
 public:
  using Connections = std::map<std::string, GrantedConnection>;
  using AvailabilityChange = kelvo::AvailabilityChange;
  using StateMirror = kelvo::StateMirror;
  template <class T>
  using Stream = boost::signals2::signal<void(const T&)>;

  // The stored values this state keeps in the settings.
  static constexpr std::string_view kConnectionsKey = "kelvo.connections";
  static constexpr std::string_view kActivityKey = SettingsActivityStorage::kKey;
  static constexpr std::string_view kAvailabilityHistoryKey = "kelvo.availabilityHistory";
  static constexpr std::string_view kShowAgentCursorKey = "kelvo.showAgentCursor";

  static constexpr std::size_t kActivityCap = ActivityLog::kCap;
  static constexpr std::size_t kHistoryCap = 50;
  static constexpr std::size_t kMaxConnectionNameLength = 200;  // grapheme clusters
  static constexpr std::chrono::seconds kWorkingHold{3};
  static constexpr std::chrono::seconds kLookMergeWindow = ActivityLog::kLookMergeWindow;

  // What the state runs on. All must outlive it.
  struct Services {
    platform::SettingsStore& settings;
    platform::LoginSession& loginSession;
    platform::WallClock& wall;    // times of entries and changes
    platform::Clock& continuous;  // the working flag's reset
    platform::Executor main;      // the main thread
  };

  struct Signals {
    boost::signals2::signal<void()> changed;  // after any published assignment
    Stream<Connections> connections;
    boost::signals2::signal<void(const std::vector<ActivityEntry>&, ActivityLogChange)> activity;
    Stream<bool> paused;
    Stream<Availability> availability;
    Stream<std::vector<AvailabilityChange>> availabilityHistory;
    Stream<bool> keepAwakeWhileWorking;
    Stream<bool> showAgentCursor;
    Stream<bool> isAgentWorking;
    Stream<ComputerAgents> liveAgents;
    Stream<GatewayConnectionState> gateway;
  };

  // Reads only "kelvo.showAgentCursor"; nothing else is restored until
  // startObserving().
  explicit AgentState(Services services);
  ~AgentState();
  AgentState(const AgentState&) = delete;
  AgentState& operator=(const AgentState&) = delete;

  Signals& signals() { return signals_; }

  // ---- Published properties

  const Connections& connections() const { return connections_; }
  const std::vector<ActivityEntry>& activity() const { return activityLog_.entries(); }
  bool paused() const { return paused_; }
  Availability availability() const { return availability_; }
  const std::vector<AvailabilityChange>& availabilityHistory() const {
    return availabilityHistory_;
  }
  bool keepAwakeWhileWorking() const { return keepAwakeWhileWorking_; }
  bool showAgentCursor() const { return showAgentCursor_; }
  bool isAgentWorking() const { return isAgentWorking_; }
  const ComputerAgents& liveAgents() const { return liveAgents_; }
  const GatewayConnectionState& gateway() const { return gateway_; }
  // The later version installed over the running program, which a restart runs; nothing while
  // none waits.
  const std::optional<std::string>& updateWaiting() const { return updateWaiting_; }
  // The program's file is gone from the disk (the package was removed).
  bool programRemoved() const { return programRemoved_; }

  // The pause is on and the owner made it (the pause key, a Pause in the interface, or a pause
  // kept from the owner's in the program before), not only the program for an update or a
  // removal. Only this pause goes on into the program that succeeds this one.
  bool ownerPaused() const { return ownerPaused_; }

  // The owner's pause or resume. Updates the mirror, then calls the pause hook when the value
  // changed. While the program is removed, the pause stays: a false is taken as true (and ends
  // the owner's pause all the same).
  void setPaused(bool paused);
  // The program's own pause: agents wait for an update that installs at the restart. An owner's
  // pause that is on stays the owner's.
  void pauseForUpdate();
  // A later version waits for the restart; emits `changed`.
  void setUpdateWaiting(std::string version);
  // Pauses the agents for the rest of this run, as the program's own pause: neither the owner's
  // resume nor the pause key lifts the pause of a program that is no longer installed.
  void setProgramRemoved();
  // Updates the mirror, then records the change (history and activity log).
  void setAvailability(Availability availability);
  void setKeepAwakeWhileWorking(bool keepAwake);
  // Also written to "kelvo.showAgentCursor", every time.
  void setShowAgentCursor(bool show);

  // For the pause key: a function any thread may call, once per press. It
  // toggles the mirror's pause at once (not a pause held for a removed program), then queues the
  // same change of this state on the main thread, with `report` run there just before. It may be
  // kept beyond this state, which it then no longer changes.
  std::function<void()> pauseKeyHandler(std::function<void()> report = {});

  // ---- Cross-thread view (any thread)

  // The box other threads read; it lives as long as its longest holder.
  std::shared_ptr<const LockedBox<StateMirror>> mirror() const { return mirror_; }
  // A copy of the mirror taken in one critical section.
  StateMirror currentState() const { return mirror_->value(); }

  // ---- Hooks the runtime installs

  // Called on the main thread with the new value whenever `paused` changes.
  void setOnPauseChanged(std::function<void(bool)> hook);
  // Refreshes the heartbeat's display snapshot. startObserving() calls it
  // once; the runtime also calls it on every change of the screen parameters.
  void setDisplayRefresh(std::function<void()> refresh);
  // What the owner can be asked on screen: a link offer in the consent window, or a question
  // panel (a confirmation, a queued command, ...).
  enum class OwnerQuestion { linkOffer, question };
  // Whether `what` is on show now, told by the interface as it changes. The mirror's `ownerAsked`
  // follows at once, so agents' input waits while the owner decides and a running action stops
  // before its next step.
  void setOnShow(OwnerQuestion what, bool onShow);
  // A link offer or a question is on show.
  bool ownerAsked() const { return offerOnShow_ || questionOnShow_; }

  // ---- Lifecycle and shared operations

  // Restores the stored lists, starts watching the login session, takes the
  // current availability and refreshes the display once. Later calls do nothing.
  void startObserving();

  // An agent acts now: isAgentWorking is true until 3 s (continuous clock)
  // after the last call.
  void markWorking();

  // Assigns the live agents only when they differ from the current ones.
  void setLiveAgents(ComputerAgents agents);

  // Takes a new service-connection state: nothing for an equal one; otherwise
  // assigns it, clears the live agents unless connected and logs the
  // transitions worth telling the owner.
  void setGatewayState(GatewayConnectionState state);

  // ---- Granted connections

  // Stores (replacing one with the same id), writes and logs the grant.
  void grant(GrantedConnection connection);
  // Removes, writes and logs; an unknown id changes nothing but notifies.
  void revoke(const std::string& id);
  // New platform names by connection id (trimmed; empty or longer than 200
  // grapheme clusters skipped); log entries follow the new names.
  void renameConnections(const std::map<std::string, std::string>& names);
  std::optional<GrantedConnection> connection(const std::optional<std::string>& id) const;
  void setScopes(std::vector<AgentScope> scopes, const std::string& id);
  void setShareRecordings(bool shared, const std::string& id);
  // Removes every connection (for a relink), writes and logs once.
  void forgetConnections();

  // ---- Activity log

  using LogFields = ActivityLogFields;

  // ActivityLog::log and ActivityLog::logLooked: the entry is stored and published.
  void log(std::string platformName, std::string summary, LogFields fields = {}) {
    activityLog_.log(std::move(platformName), std::move(summary), std::move(fields));
  }
  // ActivityLog::reword.
  void rewordActivity(const std::function<bool(ActivityEntry&)>& reword) {
    activityLog_.reword(reword);
  }
  void logLooked(std::string platformName, std::optional<std::string> connectionId,
                 std::optional<std::string> agentName, base::WallTime at) {
    activityLog_.logLooked(std::move(platformName), std::move(connectionId), std::move(agentName),
                           at);
  }

  // ---- Availability

  // Availability as the login session reports it now. Callable on any thread.
  static Availability currentAvailability(const platform::LoginSession& session);
  Availability currentAvailability() const;
  // Assigns currentAvailability().
  void refreshAvailability();

 private:
  template <class T>
  void publish(Stream<T>& stream, const T& value) {
    signals_.changed();
    stream(value);
  }

  void assignConnections(Connections connections);
  void assignHistory(std::vector<AvailabilityChange> history);
  void assignWorking(bool working);

  // `ahead`: the number of the mirror's change this one follows, when it was
  // written there ahead of the main thread.
  // `byOwner`: the owner's pause or resume, else the program's own pause.
  void assignPaused(bool paused, std::optional<std::uint64_t> ahead, bool byOwner);
  void assignAvailability(Availability availability, std::optional<std::uint64_t> ahead);

  void writeConnections();
  void restoreSavedEntries();
  void observeSystemEvents();
  void onLoginSessionEvent(platform::LoginSessionEvent event, std::optional<std::uint64_t> ahead);
  void recordAvailabilityChange(Availability from, Availability to);

  Services services_;
  std::shared_ptr<LockedBox<StateMirror>> mirror_;
  Signals signals_;

  Connections connections_;
  SettingsActivityStorage activityStorage_;
  ActivityLog activityLog_;
  bool paused_ = false;
  bool ownerPaused_ = false;
  Availability availability_ = Availability::ready;
  std::vector<AvailabilityChange> availabilityHistory_;
  bool keepAwakeWhileWorking_ = false;
  bool showAgentCursor_ = true;
  bool isAgentWorking_ = false;
  ComputerAgents liveAgents_;
  GatewayConnectionState gateway_ = GatewayConnectionState::notLinked();
  std::optional<std::string> updateWaiting_;
  bool programRemoved_ = false;
  // programRemoved_ for the pause key's threads.
  std::shared_ptr<std::atomic<bool>> pauseHeld_ = std::make_shared<std::atomic<bool>>(false);

  std::function<void(bool)> onPauseChanged_;
  std::function<void()> refreshDisplay_;
  bool offerOnShow_ = false;
  bool questionOnShow_ = false;
  std::unique_ptr<platform::Timer> workingReset_;
  std::uint64_t workingGeneration_ = 0;
  bool isObserving_ = false;
  // Expires with this state; callbacks that may outlive it check it first.
  std::shared_ptr<AgentState*> alive_;
};

}  // namespace kelvo
