#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "protocol/agent_scope.hpp"

namespace kelvo {

// The part of the shared state that other threads may read: a copy kept in a
// LockedBox. The main thread writes it with each change of the state; the pause key and the lock
// and sleep signals write their change of `paused` or `availability` at once, on the thread that
// received them, ahead of the main thread (see AgentState).
struct StateMirror {
  bool paused = false;
  std::string availability = "ready";  // raw availability value
  // How many changes were written ahead of the main thread, and how many of them it has applied
  // since. While it lags, its own writes of the value leave the newer one here.
  std::uint64_t pauseAhead = 0;
  std::uint64_t pauseCaughtUp = 0;
  std::uint64_t availabilityAhead = 0;
  std::uint64_t availabilityCaughtUp = 0;
  // The scopes of each granted connection, by id (so the ids ascend): the checks before a
  // request read the scopes, the heartbeat the ids.
  std::map<std::string, std::vector<AgentScope>> grantedScopes;
  // The owner is being asked something on screen now: the consent window shows a link offer, or
  // a question panel waits for an answer. Agents' input waits, and a running action stops at its
  // next step.
  bool ownerAsked = false;

  friend bool operator==(const StateMirror&, const StateMirror&) = default;
};

}  // namespace kelvo
