#pragma once

#include <array>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "protocol/json_coding.hpp"

namespace kelvo {

// What a granted connection may do. The declaration order is the order of allAgentScopes and of
// every list built from it; std::set<AgentScope> iterates in that order too. Encoded and decoded
// as its raw value (the case name) by the JSON core; any other text does not decode.
enum class AgentScope { screen, input, shell, files, clipboard, record };

constexpr auto rawValues(AgentScope) {
  return std::to_array<std::string_view>(
      {"screen", "input", "shell", "files", "clipboard", "record"});
}

inline constexpr std::array<AgentScope, 6> allAgentScopes{
    AgentScope::screen, AgentScope::input,     AgentScope::shell,
    AgentScope::files,  AgentScope::clipboard, AgentScope::record};

// The scope whose raw value equals `raw` exactly (case-sensitive); nothing otherwise.
inline std::optional<AgentScope> agentScopeFromRawValue(std::string_view raw) {
  return json::fromRawValue<AgentScope>(raw);
}

// Localised texts, looked up each time they are read ("scope.<raw>", "scope.short.<raw>").
std::string title(AgentScope scope);
std::string shortTitle(AgentScope scope);

// Off in the consent window unless the owner ticks it.
bool isOffByDefault(AgentScope scope);
// Requests under this scope are not checked against the hidden applications.
bool bypassesHiddenApps(AgentScope scope);

// The short titles of the scopes present in `scopes`, in declaration order whatever the
// argument's order or repetitions, joined with the "list.separator" text; "" when none.
std::string shortList(std::span<const AgentScope> scopes);
std::string shortList(const std::set<AgentScope>& scopes);

}  // namespace kelvo
