#pragma once

#include <optional>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

#include "base/expected.hpp"
#include "platform/secret_store.hpp"
#include "protocol/agent_scope.hpp"

namespace kelvo {

// What the service answered for one link token: who asks for which scopes.
struct LinkOffer {
  std::string token;
  std::string platformName;
  std::optional<std::string> website = std::nullopt;  // kept, never shown
  std::optional<std::string> verifiedDomain = std::nullopt;
  bool isPersonal = false;
  std::vector<AgentScope> requestedScopes;  // in the answer's order; duplicates stay
  // Sent back on completion: the answer's machine token, else the stored one, else "".
  std::string machineToken = {};
  std::string machineId = {};
  // The answer carried the machine token: it is stored once the link completes, so a denied or
  // failed link leaves the stored token as it was.
  bool machineTokenIsNew = false;

  friend bool operator==(const LinkOffer&, const LinkOffer&) = default;
};

// Readers of the bodies the service answers to the link calls ("machines/link/resolve",
// "machines/link/complete"). Outside bytes: any body gives a value or the failure wording, never
// an exception.

// The answer's JSON object; a status other than 200 or a document that is not an object gives
// the service's own message (linkFailureMessage), a body that is not JSON the "unreachable"
// wording naming `endpoint`.
Expected<boost::json::object, std::string> readLinkAnswer(int status, const std::string& body,
                                                          const std::string& endpoint);

// The service's own message in {"error": {"message": text}}, else the generic text.
std::string linkFailureMessage(const std::string& body);

// The offer a resolve answer makes for `token`. Without a machine token in the answer,
// machineToken stays empty and machineTokenIsNew false (the caller fills in the stored one).
LinkOffer linkOfferOf(const boost::json::object& answer, std::string token);

// Why the machine token cannot be kept, for a failed `status` of the secret store: no keyring,
// a locked one, its prompt declined, or another failure, each with what the owner can do. Never
// the status number.
std::string secretStoreFailureMessage(platform::SecretStatus status);

// The "connectionId" of a complete answer, when it is a string.
std::optional<std::string> linkConnectionIdOf(const boost::json::object& answer);

}  // namespace kelvo
