#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "protocol/json_any.hpp"
#include "rest_schema/rest_model.hpp"

// Audit-log entries and webhook deliveries.
namespace kelvo::rest {

using json::JSONAny;

// Who made an audit event.
enum class Actor { admin, app, endUser, platform, system };

constexpr auto rawValues(Actor) {
  return std::to_array<std::string_view>({"admin", "app", "end_user", "platform", "system"});
}

enum class WebhookEventType {
  billingPaymentFailed,
  cloudMACEnded,
  cloudMACExpiring,
  cloudMACReady,
  commandCompleted,
  commandExpired,
  commandFailed,
  connectionCreated,
  connectionRevoked,
  machineOffline,
  machineOnline,
  machinePaused,
  machinePermissionsChanged,
  machineResumed,
  recordingReady,
};

constexpr auto rawValues(WebhookEventType) {
  return std::to_array<std::string_view>(
      {"billing.payment_failed", "cloud_mac.ended", "cloud_mac.expiring", "cloud_mac.ready",
       "command.completed", "command.expired", "command.failed", "connection.created",
       "connection.revoked", "machine.offline", "machine.online", "machine.paused",
       "machine.permissions_changed", "machine.resumed", "recording.ready"});
}

namespace detail {

// The API key an audit event was made with. AuditEventAPIKey and DatumAPIKey are distinct
// types with this one shape; `Tag` only tells them apart. The member under "prefix" is
// `apiKeyPrefix`, declared last because "prefix" sorts last.
template <class Tag>
struct APIKeyRecord {
  std::string id;
  std::string name;
  std::string apiKeyPrefix;  // the key's visible leading characters

  enum class CodingKeys { id, name, apiKeyPrefix };
  friend constexpr auto rawValues(CodingKeys) {
    return std::to_array<std::string_view>({"id", "name", "prefix"});
  }
  static constexpr auto jsonFields() {
    return std::tuple{rest::field(CodingKeys::id, &APIKeyRecord::id),
                      rest::field(CodingKeys::name, &APIKeyRecord::name),
                      rest::field(CodingKeys::apiKeyPrefix, &APIKeyRecord::apiKeyPrefix)};
  }
};

// One audit-log entry. AuditEvent and DatumElement are distinct types with this one shape,
// each with its own API-key type.
template <class APIKey>
struct AuditEntry {
  Actor actor;
  std::optional<APIKey> apiKey;
  std::string at;  // timestamp of the event
  std::optional<std::string> connectionID;
  std::map<std::string, JSONAny> details;  // free-form, written back as read
  std::string id;
  std::optional<std::string> machineID;
  std::string type;  // any text

  enum class CodingKeys { actor, apiKey, at, connectionID, details, id, machineID, type };
  friend constexpr auto rawValues(CodingKeys) {
    return std::to_array<std::string_view>(
        {"actor", "apiKey", "at", "connectionId", "details", "id", "machineId", "type"});
  }
  static constexpr auto jsonFields() {
    return std::tuple{rest::field(CodingKeys::actor, &AuditEntry::actor),
                      rest::field(CodingKeys::apiKey, &AuditEntry::apiKey),
                      rest::field(CodingKeys::at, &AuditEntry::at),
                      rest::field(CodingKeys::connectionID, &AuditEntry::connectionID),
                      rest::field(CodingKeys::details, &AuditEntry::details),
                      rest::field(CodingKeys::id, &AuditEntry::id),
                      rest::field(CodingKeys::machineID, &AuditEntry::machineID),
                      rest::field(CodingKeys::type, &AuditEntry::type)};
  }
};

}  // namespace detail

using AuditEventAPIKey = detail::APIKeyRecord<struct AuditEventAPIKeyTag>;
using AuditEvent = detail::AuditEntry<AuditEventAPIKey>;
using DatumAPIKey = detail::APIKeyRecord<struct DatumAPIKeyTag>;
using DatumElement = detail::AuditEntry<DatumAPIKey>;

// One page of the audit log.
struct AuditEventList {
  std::vector<DatumElement> data;
  std::optional<std::string> nextBefore;  // the service's cursor for the following page

  enum class CodingKeys { data, nextBefore };
  friend constexpr auto rawValues(CodingKeys) {
    return std::to_array<std::string_view>({"data", "nextBefore"});
  }
  static constexpr auto jsonFields() {
    return std::tuple{rest::field(CodingKeys::data, &AuditEventList::data),
                      rest::field(CodingKeys::nextBefore, &AuditEventList::nextBefore)};
  }
};

// One webhook delivery.
struct WebhookEvent {
  std::string createdAt;
  std::map<std::string, JSONAny> data;  // free-form, written back as read
  std::string id;
  WebhookEventType type;

  enum class CodingKeys { createdAt, data, id, type };
  friend constexpr auto rawValues(CodingKeys) {
    return std::to_array<std::string_view>({"createdAt", "data", "id", "type"});
  }
  static constexpr auto jsonFields() {
    return std::tuple{rest::field(CodingKeys::createdAt, &WebhookEvent::createdAt),
                      rest::field(CodingKeys::data, &WebhookEvent::data),
                      rest::field(CodingKeys::id, &WebhookEvent::id),
                      rest::field(CodingKeys::type, &WebhookEvent::type)};
  }
};

}  // namespace kelvo::rest
