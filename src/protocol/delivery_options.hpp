#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>

#include "protocol/json_coding.hpp"

namespace kelvo {

// What the service does with a command while the machine is unavailable.
enum class WhenUnavailable { fail, queue };

constexpr auto rawValues(WhenUnavailable) {
  return std::to_array<std::string_view>({"fail", "queue"});
}

// How one command is to be delivered.
struct DeliveryOptions {
  std::optional<std::int64_t> confirmationTimeoutMS;
  std::optional<std::int64_t> ttlSeconds;
  std::optional<WhenUnavailable> whenUnavailable;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("confirmationTimeoutMs", &DeliveryOptions::confirmationTimeoutMS),
                      json::field("ttlSeconds", &DeliveryOptions::ttlSeconds),
                      json::field("whenUnavailable", &DeliveryOptions::whenUnavailable)};
  }
  friend bool operator==(const DeliveryOptions&, const DeliveryOptions&) = default;
};

}  // namespace kelvo
