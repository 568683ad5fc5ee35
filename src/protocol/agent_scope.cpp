#include "protocol/agent_scope.hpp"

#include <algorithm>
#include <vector>

#include "platform/localization.hpp"

namespace kelvo {

std::string title(AgentScope scope) {
  return L("scope." + std::string(json::rawValue(scope)));
}

std::string shortTitle(AgentScope scope) {
  return L("scope.short." + std::string(json::rawValue(scope)));
}

bool isOffByDefault(AgentScope scope) {
  return scope != AgentScope::screen && scope != AgentScope::input;
}

bool bypassesHiddenApps(AgentScope scope) {
  return scope == AgentScope::shell || scope == AgentScope::files;
}

std::string shortList(std::span<const AgentScope> scopes) {
  const std::string separator = L("list.separator");
  std::string text;
  bool first = true;
  for (const AgentScope scope : allAgentScopes) {
    if (std::find(scopes.begin(), scopes.end(), scope) == scopes.end()) continue;
    if (!first) text += separator;
    text += shortTitle(scope);
    first = false;
  }
  return text;
}

std::string shortList(const std::set<AgentScope>& scopes) {
  const std::vector<AgentScope> list(scopes.begin(), scopes.end());
  return shortList(list);
}

}  // namespace kelvo
