#pragma once

#include <tuple>

#include "protocol/json_coding.hpp"

namespace kelvo {

// The two desktop permissions the agent needs.
struct Permissions {
  bool accessibility = false;
  bool screenRecording = false;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("accessibility", &Permissions::accessibility),
                      json::field("screenRecording", &Permissions::screenRecording)};
  }
  friend bool operator==(const Permissions&, const Permissions&) = default;
};

}  // namespace kelvo
