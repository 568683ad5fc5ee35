#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "protocol/json_coding.hpp"

namespace kelvo {

// How the router runs. Only `connected` checks the connection's scope before dispatch and asks
// the owner for confirmations. Declared at namespace level so the heartbeat and the runtime can
// name it without the router; the router re-exports it as RpcRouter::AgentMode.
enum class AgentMode { connected, cloud, vm };

constexpr auto rawValues(AgentMode) {
  return std::to_array<std::string_view>({"connected", "cloud", "vm"});
}

// The mode whose raw value equals `raw` exactly (case-sensitive); nothing otherwise.
inline std::optional<AgentMode> agentModeFromRawValue(std::string_view raw) {
  return json::fromRawValue<AgentMode>(raw);
}

}  // namespace kelvo
