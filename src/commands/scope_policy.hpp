#pragma once

#include <optional>
#include <set>
#include <span>
#include <string_view>

#include "protocol/agent_scope.hpp"

namespace kelvo {

// The scopes the consent window ticks before the owner chooses.
struct ConsentDefaults {
  ConsentDefaults() = delete;

  // The requested scopes that are screen or input (order and repetitions do not matter).
  static std::set<AgentScope> initialSelection(std::span<const AgentScope> requested);
};

// Which scope each request method needs, as the router's method table says.
struct ScopePolicy {
  ScopePolicy() = delete;

  // The scope `method` needs, compared exactly and case-sensitively; nothing for a method that
  // needs none (including every unknown method).
  static std::optional<AgentScope> required(std::string_view method);
};

}  // namespace kelvo
