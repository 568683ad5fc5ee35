#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/kelvo_mark_state.hpp"
#include "protocol/availability.hpp"
#include "protocol/permissions.hpp"
#include "service/gateway_connection_state.hpp"

namespace kelvo {

class AgentState;

// What the status line is derived from: the relevant fields of AgentState as
// plain values.
struct StatusInputs {
  GatewayConnectionState gateway = GatewayConnectionState::notLinked();
  bool paused = false;
  Availability availability = Availability::ready;
  bool isAgentWorking = false;
  // The platform names of the granted connections, in connection-id order.
  std::vector<std::string> connectionNames{};
  // The later version that waits for a restart, if any.
  std::optional<std::string> updateWaiting{};
  bool programRemoved = false;

  static StatusInputs from(const AgentState& state);
};

// The one-line status at the top of the menu and the main window: what the
// owner sees, whether they have to act, and the one action it suggests.
struct AgentStatus {
  enum class Action {
    pause,
    resume,
    reconnectNow,
    relink,
    update,
    connect,
    permissions,
    unlock,   // the keyring's own prompt to unlock it
    restart,  // quit and start the installed program
    quit,
    none
  };

  std::string title;
  std::string detail;  // empty when there is no second line
  KelvoMarkState mark = KelvoMarkState::idle;
  bool isProblem = false;
  Action action = Action::none;
  // A second, lesser choice beside `action` (resuming while an update waits); none for most.
  Action secondary = Action::none;

  // Derived afresh from the state and the last read permissions; the first
  // matching case wins: the program's file (removed, or a later version waiting for the
  // restart), then the connection, then pause, then availability, then permissions, then
  // whether an agent is working.
  static AgentStatus current(const StatusInputs& inputs, const Permissions& permissions);
  // Reads the state's properties, so main thread only.
  static AgentStatus current(const AgentState& state, const Permissions& permissions);

  // The localised title of the action's button; nothing for `none`.
  static std::optional<std::string> actionTitle(Action action);
  std::optional<std::string> actionTitle() const { return actionTitle(action); }

  // The pause hot-key hint goes with the pause and resume actions only.
  bool showsPauseShortcut() const { return action == Action::pause || action == Action::resume; }

  friend bool operator==(const AgentStatus&, const AgentStatus&) = default;
};

}  // namespace kelvo
