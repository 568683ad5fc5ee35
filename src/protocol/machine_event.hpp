#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "protocol/json_any.hpp"
#include "protocol/json_coding.hpp"

namespace kelvo {

// The events the computer may send. Only "agent_pause", "agent_resume", "paused", "resumed"
// and "queued_commands_ack" are ever sent.
enum class MachineEventType {
  agentPause,
  agentResume,
  availabilityChanged,
  connectionRevoked,
  paused,
  permissionsChanged,
  queuedCommandsACK,
  recordingReady,
  resumed,
};

constexpr auto rawValues(MachineEventType) {
  return std::to_array<std::string_view>({
      "agent_pause",
      "agent_resume",
      "availability_changed",
      "connection_revoked",
      "paused",
      "permissions_changed",
      "queued_commands_ack",
      "recording_ready",
      "resumed",
  });
}

// The strict model of an event frame. Its "data" is optional; running code always writes it
// (eventFrame(), rpc_frame.hpp).
struct MachineEvent {
  std::optional<std::string> connectionID;
  std::optional<std::map<std::string, json::JSONAny>> data;
  MachineEventType event = MachineEventType::paused;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("connectionId", &MachineEvent::connectionID),
                      json::field("data", &MachineEvent::data),
                      json::field("event", &MachineEvent::event)};
  }
  friend bool operator==(const MachineEvent&, const MachineEvent&) = default;
};

}  // namespace kelvo
