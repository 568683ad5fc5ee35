#pragma once

#include <map>
#include <string>
#include <vector>

#include "protocol/agent_scope.hpp"

namespace kelvo {

// The part of the shared state that other threads may read: a copy kept in a
// LockedBox, written only on the main thread.
struct StateMirror {
  bool paused = false;
  std::string availability = "ready";  // raw availability value
  // The scopes of each granted connection, by id (so the ids ascend): the checks before a
  // request read the scopes, the heartbeat the ids.
  std::map<std::string, std::vector<AgentScope>> grantedScopes;

  friend bool operator==(const StateMirror&, const StateMirror&) = default;
};

}  // namespace kelvo
