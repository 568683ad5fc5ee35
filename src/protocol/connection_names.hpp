#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "protocol/json_coding.hpp"

namespace kelvo {

// The platform name of one connection.
struct ConnectionElement {
  std::string connectionID;
  std::string platformName;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("connectionId", &ConnectionElement::connectionID),
                      json::field("platformName", &ConnectionElement::platformName)};
  }
  friend bool operator==(const ConnectionElement&, const ConnectionElement&) = default;
};

// The params of "connections.names". Strict; the router reads these params leniently itself,
// skipping malformed elements.
struct ConnectionNames {
  std::vector<ConnectionElement> connections;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("connections", &ConnectionNames::connections)};
  }
  friend bool operator==(const ConnectionNames&, const ConnectionNames&) = default;
};

}  // namespace kelvo
