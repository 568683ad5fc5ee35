#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "protocol/json_any.hpp"
#include "protocol/json_coding.hpp"

namespace kelvo {

// Where a command the service queued for the computer stands.
enum class CommandStatus { canceled, completed, expired, failed, queued, running };

constexpr auto rawValues(CommandStatus) {
  return std::to_array<std::string_view>(
      {"canceled", "completed", "expired", "failed", "queued", "running"});
}

// The service's record of one queued command.
struct QueuedCommand {
  std::string commandID;
  std::optional<json::JSONAny> error;
  std::string expiresAt;  // ISO 8601 text, not parsed
  std::optional<json::JSONAny> result;
  CommandStatus status = CommandStatus::queued;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("commandId", &QueuedCommand::commandID),
                      json::field("error", &QueuedCommand::error),
                      json::field("expiresAt", &QueuedCommand::expiresAt),
                      json::field("result", &QueuedCommand::result),
                      json::field("status", &QueuedCommand::status)};
  }
  friend bool operator==(const QueuedCommand&, const QueuedCommand&) = default;
};

}  // namespace kelvo
