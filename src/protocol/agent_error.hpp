#pragma once

#include <array>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "protocol/json_coding.hpp"

namespace kelvo {

// The refusals a request can end with. The raw value is the wire code; each case has a fixed
// English message (not localised, no final full stop). Usable as a string-backed enumeration in
// JSON models.
enum class AgentError {
  scopeDenied,
  machinePaused,
  machineUnavailable,
  permissionMissing,
  machineBusy,
  hiddenAppActive,
  deniedByUser,
  confirmationTimeout,
  snapshotExpired,
  appNotFrontmost,
  kelvoUiProtected,
  invalidRequest,
  timeout,
  internalError,
};

constexpr auto rawValues(AgentError) {
  return std::to_array<std::string_view>({
      "scope_denied",
      "machine_paused",
      "machine_unavailable",
      "permission_missing",
      "machine_busy",
      "hidden_app_active",
      "denied_by_user",
      "confirmation_timeout",
      "snapshot_expired",
      "app_not_frontmost",
      "kelvo_ui_protected",
      "invalid_request",
      "timeout",
      "internal_error",
  });
}

// The wire code, e.g. "scope_denied".
constexpr std::string_view wireCode(AgentError error) {
  return json::rawValue(error);
}

// The fixed English message of the refusal.
std::string_view message(AgentError error);

// The message of a permissionMissing refusal that names the permission to grant by its wire name
// ("accessibility", "screenRecording"): what is missing on this desktop. The fixed message for
// any other name.
std::string_view missingPermissionMessage(std::string_view permission);

// The refusal whose wire code equals `code` exactly; nothing for any other text.
inline std::optional<AgentError> agentErrorFromRawValue(std::string_view code) {
  return json::fromRawValue<AgentError>(code);
}

// Raising refusals. Two unrelated exception types, so a handler can never catch one as the other:
//
//   throw AgentErrorException(AgentError::machineBusy);    // code + fixed message
//   throw DetailedAgentError(AgentError::invalidRequest,   // code + own message + details
//                            "Unknown key", {{"key", "ctrl+q"}});
//
// The reply builder catches DetailedAgentError first, then AgentErrorException, then anything
// else as "internal_error". refuse(error) is shorthand for the first form.
class AgentErrorException : public std::exception {
 public:
  explicit AgentErrorException(AgentError error) noexcept : error_(error) {}

  AgentError error() const noexcept { return error_; }
  // The fixed message of the case.
  const char* what() const noexcept override;

 private:
  AgentError error_;
};

[[noreturn]] void refuse(AgentError error);

// A refusal with its own wording: `error` gives the wire code, `message` replaces the fixed
// message and `details` is sent as the error's details (an object of strings, even when empty).
class DetailedAgentError : public std::exception {
 public:
  using Details = std::map<std::string, std::string>;

  DetailedAgentError(AgentError error, std::string message, Details details = {})
      : error(error), message(std::move(message)), details(std::move(details)) {}

  const char* what() const noexcept override { return message.c_str(); }

  AgentError error;
  std::string message;
  Details details;

  friend bool operator==(const DetailedAgentError& a, const DetailedAgentError& b) {
    return a.error == b.error && a.message == b.message && a.details == b.details;
  }
};

}  // namespace kelvo
