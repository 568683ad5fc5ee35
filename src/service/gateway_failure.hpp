#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "service/websocket_transport.hpp"

namespace kelvo {

// What the end of a socket to the service means: a rejected machine token or a
// demand for a newer application (both final until the owner acts), or a
// transient failure that is retried after a delay.
class GatewayFailure {
 public:
  enum class Case { transient, tokenRejected, updateRequired };

  static GatewayFailure transient(std::string reason) {
    return GatewayFailure(Case::transient, std::move(reason));
  }
  static GatewayFailure tokenRejected() { return GatewayFailure(Case::tokenRejected, {}); }
  static GatewayFailure updateRequired() { return GatewayFailure(Case::updateRequired, {}); }

  Case kind() const { return case_; }
  // The localised reason shown to the owner; empty unless transient.
  const std::string& reason() const { return reason_; }

  // First matching rule: HTTP 401 or close code 4401 reject the token; HTTP 426,
  // or a close reason containing "app_update_required" (case-sensitive),
  // require an update; any other HTTP status but 101 is transient with
  // "gateway.httpStatus"; otherwise transient with `description`.
  static GatewayFailure classify(std::optional<int> httpStatus, std::optional<int> closeCode,
                                 std::optional<std::string_view> closeReason,
                                 std::string_view description);

  // The base delay in seconds before reconnection attempt `attempt`:
  // 1, 2, 4, 8, 16, then 30 (attempts below 1 count as 1).
  static double retryDelay(std::int64_t attempt);

  friend bool operator==(const GatewayFailure&, const GatewayFailure&) = default;

 private:
  GatewayFailure(Case c, std::string reason) : case_(c), reason_(std::move(reason)) {}

  Case case_;
  std::string reason_;
};

// The localised text describing a socket failure of this kind, used when no
// HTTP status explains it.
std::string describeFailure(WebSocketFailureKind kind);

}  // namespace kelvo
