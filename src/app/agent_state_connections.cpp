// Granted connections: grant, revoke, rename, look up and forget.

#include "app/agent_state.hpp"
#include "app/stored_list.hpp"
#include "base/text.hpp"
#include "platform/localization.hpp"
#include "protocol/agent_error.hpp"

namespace kelvo {

void AgentState::writeConnections() {
  std::vector<GrantedConnection> list;
  list.reserve(connections_.size());
  for (const auto& entry : connections_) list.push_back(entry.second);
  stored::persist(services_.settings, kConnectionsKey, list);
}

void AgentState::grant(GrantedConnection connection) {
  // Texts from outside are made valid UTF-8 here, so one bad byte can never
  // keep the stored list from being written again.
  connection.id = base::validUtf8(connection.id);
  connection.platformName = base::validUtf8(connection.platformName);
  const std::string id = connection.id;
  const std::string platformName = connection.platformName;
  const std::string note = shortList(connection.scopes);
  Connections connections = connections_;
  connections.insert_or_assign(id, std::move(connection));
  assignConnections(std::move(connections));
  writeConnections();
  log(platformName, L("activity.connectionGranted"),
      {.kind = ActivityKind::connection, .connectionId = id, .note = note});
}

void AgentState::revoke(const std::string& id) {
  Connections connections = connections_;
  std::optional<GrantedConnection> removed;
  if (auto found = connections.find(id); found != connections.end()) {
    removed = std::move(found->second);
    connections.erase(found);
  }
  assignConnections(std::move(connections));
  if (!removed) return;
  writeConnections();
  log(removed->platformName, L("activity.connectionRevoked"),
      {.kind = ActivityKind::connection, .connectionId = id});
}

void AgentState::renameConnections(const std::map<std::string, std::string>& names) {
  std::map<std::string, std::string> newNameById;
  std::map<std::string, std::string> newNameByOldName;
  for (const auto& [id, rawName] : names) {
    std::string name = base::trimWhitespaceAndNewlines(rawName);
    if (name.empty() || base::graphemeCount(name) > kMaxConnectionNameLength) continue;
    const auto found = connections_.find(id);
    if (found == connections_.end()) continue;
    newNameById.insert_or_assign(id, name);
    if (found->second.platformName != name) {
      newNameByOldName.insert_or_assign(found->second.platformName, name);
      Connections connections = connections_;
      connections.at(id).platformName = std::move(name);
      assignConnections(std::move(connections));
    }
  }

  if (!newNameByOldName.empty()) writeConnections();
  activityLog_.rename(newNameById, newNameByOldName);
}

std::optional<GrantedConnection> AgentState::connection(
    const std::optional<std::string>& id) const {
  if (!id) return std::nullopt;
  const auto found = connections_.find(*id);
  if (found == connections_.end()) return std::nullopt;
  return found->second;
}

void AgentState::setScopes(std::vector<AgentScope> scopes, const std::string& id) {
  Connections connections = connections_;
  if (auto found = connections.find(id); found != connections.end()) {
    found->second.scopes = std::move(scopes);
  }
  assignConnections(std::move(connections));
  writeConnections();
}

void AgentState::setShareRecordings(bool shared, const std::string& id) {
  Connections connections = connections_;
  if (auto found = connections.find(id); found != connections.end()) {
    found->second.shareRecordings = shared;
  }
  assignConnections(std::move(connections));
  writeConnections();
}

void AgentState::forgetConnections() {
  if (connections_.empty()) return;
  assignConnections({});
  writeConnections();
  log(L("activity.thisMac"), L("activity.connectionsReset"), {.kind = ActivityKind::connection});
}

}  // namespace kelvo
