#include "commands/scope_policy.hpp"

#include <array>
#include <utility>

namespace kelvo {

std::set<AgentScope> ConsentDefaults::initialSelection(std::span<const AgentScope> requested) {
  std::set<AgentScope> selection;
  for (const AgentScope scope : requested) {
    if (scope == AgentScope::screen || scope == AgentScope::input) selection.insert(scope);
  }
  return selection;
}

std::optional<AgentScope> ScopePolicy::required(std::string_view method) {
  static constexpr std::array<std::pair<std::string_view, AgentScope>, 16> table{{
      {"screenshot", AgentScope::screen},
      {"ui.tree", AgentScope::screen},
      {"windows.list", AgentScope::screen},
      {"apps.list", AgentScope::screen},
      {"cursor.position", AgentScope::screen},
      {"actions.perform", AgentScope::input},
      {"apps.open", AgentScope::input},
      {"apps.activate", AgentScope::input},
      {"urls.open", AgentScope::input},
      {"shell.run", AgentScope::shell},
      {"files.upload.begin", AgentScope::files},
      {"files.upload.chunk", AgentScope::files},
      {"files.upload.end", AgentScope::files},
      {"files.download", AgentScope::files},
      {"clipboard.get", AgentScope::clipboard},
      {"clipboard.set", AgentScope::clipboard},
  }};
  for (const auto& [name, scope] : table) {
    if (name == method) return scope;
  }
  return std::nullopt;
}

}  // namespace kelvo
