#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include <boost/json/object.hpp>

#include "app/agent_state.hpp"
#include "commands/router_state.hpp"
#include "platform/clock.hpp"

namespace kelvo {

// The router's view of the shared state: each call goes straight to AgentState, so like it, it
// is used on the main thread only; admission() reads the state's mirror, on any thread.
class RouterStateAdapter final : public RouterState {
 public:
  // Both must outlive the adapter. `wall` dates the screen looks it logs.
  RouterStateAdapter(AgentState& state, platform::WallClock& wall)
      : state_(state), mirror_(state.mirror()), wall_(wall) {}

  Admission admission(std::optional<AgentScope> scope,
                      const std::optional<std::string>& connectionId) override;
  Availability availability() override;
  void revoke(const std::string& connectionId) override;
  void renameConnections(const std::map<std::string, std::string>& names) override;
  void updateLiveAgents(ComputerAgents agents) override;
  void logLooked(const std::optional<std::string>& connectionId,
                 const std::optional<std::string>& agentName) override;
  std::optional<ConnectionFacts> connection(const std::optional<std::string>& id) override;
  void logShellRun(const ConnectionFacts& connection, const ShellRunRecord& run) override;
  void markWorking() override;
  void logActions(const ConnectionFacts& connection, std::span<const InputAction> actions,
                  const std::optional<std::string>& appName,
                  const std::optional<std::string>& agentName) override;

 private:
  AgentState& state_;
  // Held, not borrowed: a request may still be checked while the state goes away.
  std::shared_ptr<const LockedBox<StateMirror>> mirror_;
  platform::WallClock& wall_;
};

}  // namespace kelvo
