#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "protocol/agent_scope.hpp"

namespace kelvo {

// What recording needs to know of one granted connection.
struct RecordingGrant {
  std::string id;
  std::string platformName;
  std::vector<AgentScope> scopes;
  std::optional<bool> shareRecordings;  // the owner's consent; none while undecided
};

// One entry of the activity log (kind recording).
struct RecordingLogEntry {
  std::string platformName;
  std::string summary;
  std::optional<std::string> connectionId;
  friend bool operator==(const RecordingLogEntry&, const RecordingLogEntry&) = default;
};

// The granted connections and the activity log as recording reaches them. Main thread only.
struct RecordingConnections {
  // Every granted connection, in the order of the shared state.
  std::function<std::vector<RecordingGrant>()> grants;
  // Stores the owner's consent on the connection's grant.
  std::function<void(const std::string& connectionId, bool shared)> setShareRecordings;
  std::function<void(RecordingLogEntry)> log;

  std::optional<RecordingGrant> find(const std::string& connectionId) const {
    for (auto& grant : grants()) {
      if (grant.id == connectionId) return grant;
    }
    return std::nullopt;
  }
};

}  // namespace kelvo
