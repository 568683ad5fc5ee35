#include "service/gateway_failure.hpp"

#include <algorithm>

#include "platform/localization.hpp"

namespace kelvo {

GatewayFailure GatewayFailure::classify(std::optional<int> httpStatus, std::optional<int> closeCode,
                                        std::optional<std::string_view> closeReason,
                                        std::string_view description) {
  if (httpStatus == 401 || closeCode == 4401) return tokenRejected();
  if (httpStatus == 426) return updateRequired();
  if (closeReason && closeReason->find("app_update_required") != std::string_view::npos) {
    return updateRequired();
  }
  if (httpStatus && *httpStatus != 101) return transient(L("gateway.httpStatus", *httpStatus));
  return transient(std::string(description));
}

double GatewayFailure::retryDelay(std::int64_t attempt) {
  const std::int64_t clamped = std::clamp<std::int64_t>(attempt, 1, 6);
  return std::min(30.0, static_cast<double>(std::int64_t{1} << (clamped - 1)));
}

std::string describeFailure(WebSocketFailureKind kind) {
  switch (kind) {
    case WebSocketFailureKind::unreachable:
      return L("gateway.reason.unreachable");
    case WebSocketFailureKind::timedOut:
      return L("gateway.reason.timeout");
    case WebSocketFailureKind::cancelled:
    case WebSocketFailureKind::refused:
      return L("gateway.reason.closed");
    case WebSocketFailureKind::lost:
      return L("gateway.reason.lost");
    case WebSocketFailureKind::offline:
      return L("gateway.reason.offline");
    case WebSocketFailureKind::tls:
      return L("gateway.reason.secure");
    case WebSocketFailureKind::protocol:
    case WebSocketFailureKind::tooBig:
      return L("gateway.reason.protocol");
    case WebSocketFailureKind::invalidRequest:
      return L("gateway.reason.invalidAddress");
  }
  return L("gateway.reason.closed");
}

}  // namespace kelvo
