#include "app/router_state_adapter.hpp"

#include <algorithm>

#include "app/activity_wording.hpp"
#include "base/text.hpp"
#include "platform/localization.hpp"
#include "protocol/computer_agents.hpp"

namespace kelvo {

Admission RouterStateAdapter::admission(std::optional<AgentScope> scope,
                                        const std::optional<std::string>& connectionId) {
  const StateMirror now = mirror_->value();
  bool granted = !scope;
  if (scope && connectionId) {
    const auto found = now.grantedScopes.find(*connectionId);
    granted = found != now.grantedScopes.end() &&
              std::find(found->second.begin(), found->second.end(), *scope) != found->second.end();
  }
  return Admission{
      .scopeGranted = granted,
      .paused = now.paused,
      // The main thread writes only raw values of Availability.
      .availability =
          json::fromRawValue<Availability>(now.availability).value_or(Availability::ready),
      .ownerAsked = now.ownerAsked,
  };
}

Availability RouterStateAdapter::availability() {
  return state_.availability();
}

void RouterStateAdapter::revoke(const std::string& connectionId) {
  state_.revoke(connectionId);
}

void RouterStateAdapter::renameConnections(const std::map<std::string, std::string>& names) {
  state_.renameConnections(names);
}

void RouterStateAdapter::updateLiveAgents(ComputerAgents agents) {
  state_.setLiveAgents(std::move(agents));
}

void RouterStateAdapter::logLooked(const std::optional<std::string>& connectionId,
                                   const std::optional<std::string>& agentName) {
  const auto connection = state_.connection(connectionId);
  if (!connection) return;
  state_.logLooked(connection->platformName, connection->id, agentName, wall_.now());
}

std::optional<ConnectionFacts> RouterStateAdapter::connection(
    const std::optional<std::string>& id) {
  auto granted = state_.connection(id);
  if (!granted) return std::nullopt;
  return ConnectionFacts{granted->id, granted->platformName, granted->policy};
}

void RouterStateAdapter::logShellRun(const ConnectionFacts& connection, const ShellRunRecord& run) {
  state_.log(connection.platformName, L("activity.terminal.ran"),
             {.kind = ActivityKind::terminal,
              .connectionId = connection.id,
              .note = ActivityWording::terminalNote(run.exitCode, run.durationMs, run.timedOut),
              .detail = base::prefixGraphemes(run.command, 300),
              .agentName = run.agentName});
}

void RouterStateAdapter::markWorking() {
  state_.markWorking();
}

void RouterStateAdapter::logActions(const ConnectionFacts& connection,
                                    std::span<const InputAction> actions,
                                    const std::optional<std::string>& appName,
                                    const std::optional<std::string>& agentName) {
  auto wording = ActivityWording::actions(actions, appName);
  state_.log(connection.platformName, std::move(wording.summary),
             {.kind = ActivityKind::actions,
              .connectionId = connection.id,
              .note = std::move(wording.note),
              .detail = std::move(wording.detail),
              .agentName = agentName});
}

}  // namespace kelvo
