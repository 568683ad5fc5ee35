#include "commands/scope_policy.hpp"

namespace kelvo {

std::set<AgentScope> ConsentDefaults::initialSelection(std::span<const AgentScope> requested) {
  std::set<AgentScope> selection;
  for (const AgentScope scope : requested) {
    if (scope == AgentScope::screen || scope == AgentScope::input) selection.insert(scope);
  }
  return selection;
}

}  // namespace kelvo
