#include "app/link_answer.hpp"

#include <boost/json/value.hpp>

#include "platform/localization.hpp"
#include "protocol/json_value.hpp"

namespace kelvo {
namespace {

std::optional<std::string> stringMember(const boost::json::object& object, std::string_view key) {
  const auto* value = object.if_contains(key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return std::string(value->as_string());
}

// Every string that names a scope, in order; an array holding anything but strings counts as
// empty.
std::vector<AgentScope> requestedScopes(const boost::json::object& answer) {
  const auto* value = answer.if_contains("requestedScopes");
  if (value == nullptr || !value->is_array()) return {};
  std::vector<AgentScope> scopes;
  for (const auto& element : value->as_array()) {
    if (!element.is_string()) return {};
    if (auto scope = agentScopeFromRawValue(element.as_string())) scopes.push_back(*scope);
  }
  return scopes;
}

}  // namespace

Expected<boost::json::object, std::string> readLinkAnswer(int status, const std::string& body,
                                                          const std::string& endpoint) {
  if (status != 200) return Unexpected(linkFailureMessage(body));
  auto parsed = json::parse(body);
  if (!parsed) {
    return Unexpected(L("link.error.unreachable", endpoint, parsed.error().description()));
  }
  if (!parsed->is_object()) return Unexpected(linkFailureMessage(body));
  return std::move(parsed->as_object());
}

std::string linkFailureMessage(const std::string& body) {
  auto parsed = json::parse(body);
  if (parsed && parsed->is_object()) {
    if (const auto* error = parsed->as_object().if_contains("error"); error && error->is_object()) {
      if (auto text = stringMember(error->as_object(), "message")) return *text;
    }
  }
  return L("link.error.generic");
}

LinkOffer linkOfferOf(const boost::json::object& answer, std::string token) {
  LinkOffer offer{.token = std::move(token),
                  .platformName = L("common.platform"),
                  .requestedScopes = requestedScopes(answer),
                  .machineId = stringMember(answer, "machineId").value_or("")};
  if (auto machineToken = stringMember(answer, "machineToken")) {
    offer.machineToken = std::move(*machineToken);
    offer.machineTokenIsNew = true;
  }
  if (const auto* platform = answer.if_contains("platform"); platform && platform->is_object()) {
    const auto& object = platform->as_object();
    if (auto name = stringMember(object, "name")) offer.platformName = std::move(*name);
    offer.website = stringMember(object, "website");
    offer.verifiedDomain = stringMember(object, "verifiedDomain");
    if (const auto* personal = object.if_contains("isPersonal"); personal && personal->is_bool()) {
      offer.isPersonal = personal->as_bool();
    }
  }
  return offer;
}

std::string secretStoreFailureMessage(platform::SecretStatus status) {
  using platform::SecretStatus;
  switch (status) {
    case SecretStatus::notAvailable:
      return L("link.error.noKeyring");
    case SecretStatus::noAnswer:
      return L("link.error.keyringNotAnswering");
    case SecretStatus::interactionNotAllowed:
    case SecretStatus::authFailed:
      return L("link.error.keyringLocked");
    case SecretStatus::userCanceled:
      return L("link.error.keyringDeclined");
    default:
      return L("link.error.keyringFailed");
  }
}

std::optional<std::string> linkConnectionIdOf(const boost::json::object& answer) {
  return stringMember(answer, "connectionId");
}

}  // namespace kelvo
