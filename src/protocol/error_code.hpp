#pragma once

#include <array>
#include <string_view>

#include "protocol/json_coding.hpp"

namespace kelvo {

// The failure codes the computer and the service share. The computer itself only ever sends the
// fourteen refusal codes of the command router; the others belong to the service's REST and
// queue answers.
enum class ErrorCode {
  agentPaused,
  appNotFrontmost,
  appUpdateRequired,
  confirmationTimeout,
  deniedByUser,
  kelvoUIProtected,
  forbidden,
  hiddenAppActive,
  internalError,
  invalidRequest,
  leaseNotActive,
  linkSessionExpired,
  machineAlreadyLinkedToOtherUser,
  machineBusy,
  machineOffline,
  machinePaused,
  machineUnavailable,
  notFound,
  paymentRequired,
  permissionMissing,
  rateLimited,
  recordingNotShared,
  recordingsUnavailable,
  scopeDenied,
  snapshotExpired,
  staleView,
  timeout,
  unauthorized,
};

constexpr auto rawValues(ErrorCode) {
  return std::to_array<std::string_view>({
      "agent_paused",
      "app_not_frontmost",
      "app_update_required",
      "confirmation_timeout",
      "denied_by_user",
      "kelvo_ui_protected",
      "forbidden",
      "hidden_app_active",
      "internal_error",
      "invalid_request",
      "lease_not_active",
      "link_session_expired",
      "machine_already_linked_to_other_user",
      "machine_busy",
      "machine_offline",
      "machine_paused",
      "machine_unavailable",
      "not_found",
      "payment_required",
      "permission_missing",
      "rate_limited",
      "recording_not_shared",
      "recordings_unavailable",
      "scope_denied",
      "snapshot_expired",
      "stale_view",
      "timeout",
      "unauthorized",
  });
}

}  // namespace kelvo
