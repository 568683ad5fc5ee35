#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "desktop/confirmation_policy.hpp"
#include "protocol/agent_scope.hpp"
#include "protocol/json_coding.hpp"

namespace kelvo {

// A connection the owner granted on this computer: one agent platform with its
// scopes and confirmation rules. Stored as a JSON object with the field names
// as keys; "shareRecordings" is left out while unset. Reading fails when a
// required key is missing or of the wrong type, a scope is not one of the six,
// or the policy cannot be read.
struct GrantedConnection {
  std::string id;  // assigned by the service; never changes
  std::string platformName;
  std::vector<AgentScope> scopes;  // in the order granted
  ConfirmationPolicy policy;
  std::optional<bool> shareRecordings = std::nullopt;  // unset until the owner is asked

  static constexpr auto jsonFields() {
    return std::tuple{json::field("id", &GrantedConnection::id),
                      json::field("platformName", &GrantedConnection::platformName),
                      json::field("scopes", &GrantedConnection::scopes),
                      json::field("policy", &GrantedConnection::policy),
                      json::field("shareRecordings", &GrantedConnection::shareRecordings)};
  }

  friend bool operator==(const GrantedConnection&, const GrantedConnection&) = default;
};

}  // namespace kelvo
