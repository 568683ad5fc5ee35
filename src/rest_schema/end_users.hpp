#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "protocol/connection_grant.hpp"
#include "protocol/heartbeat.hpp"
#include "rest_schema/machines.hpp"
#include "rest_schema/rest_model.hpp"

// An integrator's end users, the link sessions that let them link a machine, and the resulting
// connections.
namespace kelvo::rest {

// Shared with the machine protocol: "clipboard", "files", "input", "record", "screen", "shell"
// and "cloud", "connected", "vm".
using kelvo::MachineKind;
using kelvo::Scope;

// The request that creates an end user.
struct CreateEndUserRequest {
  std::optional<std::string> email;
  std::string externalID;  // the integrator's own identifier of the user
  std::optional<std::string> name;

  enum class CodingKeys { email, externalID, name };
  friend constexpr auto rawValues(CodingKeys) {
    return std::to_array<std::string_view>({"email", "externalId", "name"});
  }
  static constexpr auto jsonFields() {
    return std::tuple{rest::field(CodingKeys::email, &CreateEndUserRequest::email),
                      rest::field(CodingKeys::externalID, &CreateEndUserRequest::externalID),
                      rest::field(CodingKeys::name, &CreateEndUserRequest::name)};
  }
};

// An end user record.
struct EndUser {
  std::string createdAt;
  std::optional<std::string> email;
  std::string externalID;
  std::string id;  // the service's identifier of the end user
  std::optional<std::string> name;

  enum class CodingKeys { createdAt, email, externalID, id, name };
  friend constexpr auto rawValues(CodingKeys) {
    return std::to_array<std::string_view>({"createdAt", "email", "externalId", "id", "name"});
  }
  static constexpr auto jsonFields() {
    return std::tuple{rest::field(CodingKeys::createdAt, &EndUser::createdAt),
                      rest::field(CodingKeys::email, &EndUser::email),
                      rest::field(CodingKeys::externalID, &EndUser::externalID),
                      rest::field(CodingKeys::id, &EndUser::id),
                      rest::field(CodingKeys::name, &EndUser::name)};
  }
};

// The request that opens a link session for an end user with the scopes asked for.
struct CreateLinkSessionRequest {
  std::string endUserID;
  std::optional<std::string> redirectURL;
  std::vector<Scope> scopes;  // in the order given, duplicates kept

  enum class CodingKeys { endUserID, redirectURL, scopes };
  friend constexpr auto rawValues(CodingKeys) {
    return std::to_array<std::string_view>({"endUserId", "redirectUrl", "scopes"});
  }
  static constexpr auto jsonFields() {
    return std::tuple{rest::field(CodingKeys::endUserID, &CreateLinkSessionRequest::endUserID),
                      rest::field(CodingKeys::redirectURL, &CreateLinkSessionRequest::redirectURL),
                      rest::field(CodingKeys::scopes, &CreateLinkSessionRequest::scopes)};
  }
};

// A link session record.
struct LinkSession {
  std::string code;
  std::string expiresAt;
  std::string id;
  std::string url;

  enum class CodingKeys { code, expiresAt, id, url };
  friend constexpr auto rawValues(CodingKeys) {
    return std::to_array<std::string_view>({"code", "expiresAt", "id", "url"});
  }
  static constexpr auto jsonFields() {
    return std::tuple{rest::field(CodingKeys::code, &LinkSession::code),
                      rest::field(CodingKeys::expiresAt, &LinkSession::expiresAt),
                      rest::field(CodingKeys::id, &LinkSession::id),
                      rest::field(CodingKeys::url, &LinkSession::url)};
  }
};

enum class ConnectionStatus { active, revoked };

constexpr auto rawValues(ConnectionStatus) {
  return std::to_array<std::string_view>({"active", "revoked"});
}

// A connection record: an end user joined to a machine with granted scopes. A revoked status
// and `revokedAt` are not tied together.
struct Connection {
  std::string createdAt;
  std::string endUserID;
  std::optional<bool> grantedOnMAC;
  std::string id;
  MachineKind kind;
  Machine machine;
  std::string machineID;
  std::optional<std::string> revokedAt;
  std::vector<Scope> scopes;
  ConnectionStatus status;

  enum class CodingKeys {
    createdAt,
    endUserID,
    grantedOnMAC,
    id,
    kind,
    machine,
    machineID,
    revokedAt,
    scopes,
    status,
  };
  friend constexpr auto rawValues(CodingKeys) {
    return std::to_array<std::string_view>({"createdAt", "endUserId", "grantedOnMac", "id", "kind",
                                            "machine", "machineId", "revokedAt", "scopes",
                                            "status"});
  }
  static constexpr auto jsonFields() {
    return std::tuple{rest::field(CodingKeys::createdAt, &Connection::createdAt),
                      rest::field(CodingKeys::endUserID, &Connection::endUserID),
                      rest::field(CodingKeys::grantedOnMAC, &Connection::grantedOnMAC),
                      rest::field(CodingKeys::id, &Connection::id),
                      rest::field(CodingKeys::kind, &Connection::kind),
                      rest::field(CodingKeys::machine, &Connection::machine),
                      rest::field(CodingKeys::machineID, &Connection::machineID),
                      rest::field(CodingKeys::revokedAt, &Connection::revokedAt),
                      rest::field(CodingKeys::scopes, &Connection::scopes),
                      rest::field(CodingKeys::status, &Connection::status)};
  }
};

}  // namespace kelvo::rest
