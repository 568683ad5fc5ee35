#include "app/link_coordinator.hpp"

#include <utility>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "commands/confirmation_policy.hpp"
#include "commands/scope_policy.hpp"
#include "platform/hop.hpp"
#include "platform/localization.hpp"
#include "protocol/json_error.hpp"
#include "protocol/json_value.hpp"
#include "protocol/machine_endpoint.hpp"
#include "service/gateway_address.hpp"
#include "service/heartbeat_builder.hpp"
#include "service/http_client.hpp"

namespace kelvo {

namespace {

using protocol::MachineEndpoint;

HttpRequest postRequest(std::string url, std::string body) {
  HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = {{"Content-Type", "application/json"}};
  request.body = std::move(body);
  return request;
}

}  // namespace

LinkCoordinator::LinkCoordinator(Services services)
    : services_(std::move(services)),
      http_(std::make_unique<HttpClient>(services_.network,
                                         HttpClientOptions{.extraCaFile = services_.extraCaFile})),
      alive_(std::make_shared<LinkCoordinator*>(this)) {}

LinkCoordinator::~LinkCoordinator() {
  alive_.reset();
  http_->cancel();
}

std::string LinkCoordinator::transportMessage(const HttpError& error,
                                              const std::string& endpointAddress) {
  std::string reason;
  switch (error.kind) {
    case HttpErrorKind::cannotConnect:
      reason = L("link.reason.noServer");
      break;
    case HttpErrorKind::offline:
    case HttpErrorKind::connectionLost:
      reason = L("link.reason.offline");
      break;
    case HttpErrorKind::timedOut:
      reason = L("link.reason.timeout");
      break;
    case HttpErrorKind::tlsFailure:
      reason = L("link.reason.tls");
      break;
    default:
      reason = error.message;
      break;
  }
  return L("link.error.transport", reason, endpointAddress);
}

void LinkCoordinator::fail(std::string text) {
  error_ = std::move(text);
  signals_.failed(*error_);
  signals_.changed();
}

void LinkCoordinator::setBusy(int delta) {
  busy_ += delta;
  signals_.changed();
}

void LinkCoordinator::begin(const std::string& token) {
  pendingToken_ = token;
  signals_.begun();
  const std::string endpoint =
      GatewayAddress::appendingPath(services_.httpBase, MachineEndpoint::linkResolve);
  boost::json::object body{{"token", token},
                           {"appVersion", services_.heartbeat.appVersion()},
                           {"macosVersion", services_.heartbeat.macosVersion()}};
  if (auto machineToken = services_.keychain.get(Keychain::Item::machineToken)) {
    body["machineToken"] = *machineToken;
  }
  post(endpoint, body, [this, token, endpoint](int status, const std::string& answer) {
    resolveAnswered(token, status, answer, endpoint);
  });
}

void LinkCoordinator::resolveAnswered(const std::string& token, int status, const std::string& body,
                                      const std::string& endpoint) {
  auto answer = readLinkAnswer(status, body, endpoint);
  if (!answer) {
    fail(answer.error());
    return;
  }
  LinkOffer offer = linkOfferOf(*answer, token);
  if (!offer.machineTokenIsNew) {
    offer.machineToken = services_.keychain.get(Keychain::Item::machineToken).value_or("");
  }
  const std::string platformName = offer.platformName;
  present(std::move(offer));
  signals_.resolved(platformName);
}

void LinkCoordinator::present(LinkOffer offer) {
  // The same token resolved again keeps the owner's switches.
  if (!offer_ || offer_->token != offer.token) {
    granted_ = ConsentDefaults::initialSelection(offer.requestedScopes);
  }
  offer_ = std::move(offer);
  error_.reset();
  signals_.changed();
}

void LinkCoordinator::setGranted(AgentScope scope, bool value) {
  if (!offer_) return;
  const auto& requested = offer_->requestedScopes;
  if (std::find(requested.begin(), requested.end(), scope) == requested.end()) return;
  if (value) {
    granted_.insert(scope);
  } else if (scope != AgentScope::screen) {
    granted_.erase(scope);
  }
  signals_.changed();
}

void LinkCoordinator::cancel() {
  const std::optional<LinkOffer> denied = std::exchange(offer_, std::nullopt);
  granted_.clear();
  pendingToken_.reset();
  signals_.changed();
  if (denied) signals_.denied(denied->platformName, denied->isPersonal);
}

void LinkCoordinator::complete(std::vector<AgentScope> grantedScopes) {
  if (!offer_) return;
  const std::string endpoint =
      GatewayAddress::appendingPath(services_.httpBase, MachineEndpoint::linkComplete);
  boost::json::array names;
  for (auto scope : grantedScopes) names.emplace_back(json::rawValue(scope));
  const boost::json::object body{{"token", offer_->token},
                                 {"machineToken", offer_->machineToken},
                                 {"grantedScopes", std::move(names)}};
  // A failure of an earlier try is no longer the news.
  error_.reset();
  post(endpoint, body,
       [this, offer = *offer_, scopes = std::move(grantedScopes), endpoint](
           int status, const std::string& answer) {
         completeAnswered(offer, scopes, status, answer, endpoint);
       });
}

void LinkCoordinator::post(const std::string& endpoint, const boost::json::object& body,
                           std::function<void(int status, const std::string& body)> answered) {
  std::string text;
  try {
    text = json::serialize(body);
  } catch (const json::WriteError& e) {
    // A token that is not UTF-8 text cannot be sent; the attempt ends here.
    fail(L("link.error.unreachable", endpoint, std::string(e.what())));
    return;
  }
  setBusy(+1);
  platform::spawn(services_.main,
                  [this, alive = std::weak_ptr(alive_), endpoint, answered = std::move(answered),
                   request = postRequest(endpoint, std::move(text))]() -> platform::Task<void> {
                    HttpResult result = co_await http_->send(request);
                    if (alive.expired()) co_return;
                    setBusy(-1);
                    if (!result) {
                      fail(transportMessage(result.error(), endpoint));
                      co_return;
                    }
                    answered(result->status, result->body);
                  });
}

void LinkCoordinator::completeAnswered(const LinkOffer& offer,
                                       const std::vector<AgentScope>& scopes, int status,
                                       const std::string& body, const std::string& endpoint) {
  // Every failure leaves the offer on show with the owner's switches, so the owner can allow
  // again.
  auto answer = readLinkAnswer(status, body, endpoint);
  if (!answer) {
    fail(answer.error());
    return;
  }
  const auto connectionId = linkConnectionIdOf(*answer);
  if (!connectionId) {
    fail(linkFailureMessage(body));
    return;
  }
  if (offer.machineTokenIsNew) {
    try {
      services_.keychain.set(offer.machineToken, Keychain::Item::machineToken);
    } catch (const KeychainError& e) {
      fail(L("link.error.unreachable", endpoint, std::string(e.what())));
      return;
    }
  }
  if (services_.grant) {
    services_.grant(GrantedConnection{.id = *connectionId,
                                      .platformName = offer.platformName,
                                      .scopes = scopes,
                                      .policy = ConfirmationPolicy()});
  }
  // A newer offer that arrived meanwhile stays on show.
  if (offer_ && offer_->token == offer.token) {
    offer_.reset();
    granted_.clear();
  }
  if (pendingToken_ == offer.token) pendingToken_.reset();
  signals_.changed();
  signals_.completed(offer.platformName);
  if (services_.connect) services_.connect();
}

}  // namespace kelvo
