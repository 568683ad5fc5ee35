#include "protocol/computer_agents.hpp"

#include "base/internet_date.hpp"
#include "protocol/agents_update.hpp"

namespace kelvo {
namespace {

ComputerAgent convert(const HolderClass& agent, base::WallTime now) {
  std::optional<std::string> task = agent.task;
  if (task && task->empty()) task.reset();
  return {.ref = agent.ref,
          .name = agent.name,
          .task = std::move(task),
          .connectionId = agent.connectionID,
          .since = base::parseInternetDateTimeWithFraction(agent.since).value_or(now)};
}

std::vector<ComputerAgent> convert(const std::vector<HolderClass>& agents, base::WallTime now) {
  std::vector<ComputerAgent> result;
  result.reserve(agents.size());
  for (const HolderClass& agent : agents) result.push_back(convert(agent, now));
  return result;
}

}  // namespace

ComputerAgents ComputerAgents::parse(const boost::json::object& params, base::WallTime now) {
  const std::optional<AgentsUpdate> update = decodeAgentsUpdate(params);
  if (!update) return none();
  ComputerAgents agents;
  if (update->holder) agents.holder = convert(*update->holder, now);
  agents.waiting = convert(update->waiting, now);
  agents.paused = convert(update->paused, now);
  return agents;
}

}  // namespace kelvo
