#pragma once

#include <optional>
#include <string>
#include <tuple>

#include "protocol/json_coding.hpp"

namespace kelvo {

// One live agent on its own; the same keys as an "agents.update" entry (HolderClass).
struct LiveAgent {
  std::optional<std::string> connectionID;
  std::string name;
  std::string ref;
  std::string since;  // ISO 8601 text, not parsed
  std::optional<std::string> task;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("connectionId", &LiveAgent::connectionID),
                      json::field("name", &LiveAgent::name), json::field("ref", &LiveAgent::ref),
                      json::field("since", &LiveAgent::since),
                      json::field("task", &LiveAgent::task)};
  }
  friend bool operator==(const LiveAgent&, const LiveAgent&) = default;
};

}  // namespace kelvo
