#pragma once

#include <array>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "protocol/json_coding.hpp"

namespace kelvo {

// The permission scopes as the protocol's schema lists them (alphabetically). The run-time scope
// vocabulary of the command layer is a separate type, declared in another order.
enum class Scope { clipboard, files, input, record, screen, shell };

constexpr auto rawValues(Scope) {
  return std::to_array<std::string_view>(
      {"clipboard", "files", "input", "record", "screen", "shell"});
}

// One grant of scopes to a connection.
struct ConnectionGrant {
  std::string connectionID;
  std::string platformName;
  std::vector<Scope> scopes;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("connectionId", &ConnectionGrant::connectionID),
                      json::field("platformName", &ConnectionGrant::platformName),
                      json::field("scopes", &ConnectionGrant::scopes)};
  }
  friend bool operator==(const ConnectionGrant&, const ConnectionGrant&) = default;
};

}  // namespace kelvo
