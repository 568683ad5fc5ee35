#include "app/link_coordinator.hpp"

#include <utility>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "commands/scope_policy.hpp"
#include "desktop/confirmation_policy.hpp"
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
      supersedable_(std::make_unique<HttpClient>(
          services_.network, HttpClientOptions{.extraCaFile = services_.extraCaFile})),
      alive_(std::make_shared<LinkCoordinator*>(this)) {
  keyring_ = services_.keyring.changed().connect([this] { keyringChanged(); });
}

LinkCoordinator::~LinkCoordinator() {
  alive_.reset();
  http_->cancel();
  supersedable_->cancel();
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

void LinkCoordinator::fail(std::uint64_t attempt, std::string text, bool ofKeyring) {
  if (ofKeyring) {
    signals_.keyringFailed(text);
  } else {
    signals_.failed(text);
  }
  if (attempt != attempt_) return;
  error_ = std::move(text);
  signals_.changed();
}

void LinkCoordinator::setBusy(std::uint64_t attempt, int delta) {
  // Calls of an earlier attempt no longer hold the window's Allow.
  if (attempt != attempt_) return;
  busy_ += delta;
  signals_.changed();
}

void LinkCoordinator::begin(const std::string& token) {
  ++attempt_;
  // Nothing would read their answers: their connections are closed now, so a burst of links
  // leaves one request open, not one per link.
  supersedable_->cancel();
  // Whatever was on show is gone before anything of the new link is: the owner can never allow
  // the old offer believing it is the new one, nor the new one believing it is the old.
  replacedAnother_ = replacedAnother_ || offer_.has_value();
  offer_.reset();
  granted_.clear();
  error_.reset();
  busy_ = 0;
  waitingForKeyring_ = false;
  readingToken_ = false;
  readAgain_ = false;
  pendingToken_ = token;
  // A prompt an earlier link brought up is not this link's.
  services_.keyring.endPrompt();
  signals_.changed();
  signals_.begun();
  resolveOnceReadable();
}

void LinkCoordinator::resolveOnceReadable() {
  if (readingToken_) {
    readAgain_ = true;
    return;
  }
  readingToken_ = true;
  const std::uint64_t attempt = attempt_;
  setBusy(attempt, +1);
  services_.keyring.readToken(
      [this, alive = std::weak_ptr(alive_), attempt](KeyringAccess::Token machineToken) {
        if (alive.expired()) return;
        setBusy(attempt, -1);
        if (attempt != attempt_) return;
        readingToken_ = false;
        // The keyring changed while it was read: what was read may be out of date.
        if (std::exchange(readAgain_, false)) {
          resolveOnceReadable();
          return;
        }
        tokenRead(attempt, std::move(machineToken));
      });
}

void LinkCoordinator::tokenRead(std::uint64_t attempt, KeyringAccess::Token machineToken) {
  using platform::SecretStatus;
  // Sent without the stored token, the service would count this computer as a new one: the link
  // goes on without it only once the keyring said it holds none.
  const bool waits = !machineToken && machineToken.error() != SecretStatus::itemNotFound;
  const SecretStatus why = waits ? machineToken.error() : SecretStatus::success;
  std::string said = why == SecretStatus::ioError ? services_.keyring.readFailure() : "";
  const bool wasWaiting = std::exchange(waitingForKeyring_, waits);
  const bool news = waits != wasWaiting || why != keyringWait_ || said != keyringSaid_;
  keyringWait_ = why;
  keyringSaid_ = std::move(said);
  if (news) signals_.changed();
  if (waits && news) signals_.waitsForKeyring(keyringWaitText());
  if (waits) {
    if ((why == SecretStatus::noAnswer || why == SecretStatus::ioError) &&
        services_.askKeyringAgainLater) {
      services_.askKeyringAgainLater();
    }
    return;
  }
  if (!pendingToken_) return;
  // The attempt goes on: its window comes to the front again, as at its start.
  if (wasWaiting) signals_.begun();
  const std::string token = *pendingToken_;
  const std::string endpoint =
      GatewayAddress::appendingPath(services_.httpBase, MachineEndpoint::linkResolve);
  boost::json::object body{{"token", token},
                           {"appVersion", services_.heartbeat.appVersion()},
                           {"macosVersion", services_.heartbeat.macosVersion()}};
  std::optional<std::string> stored;
  if (machineToken) {
    stored = *machineToken;
    body["machineToken"] = *stored;
  }
  post(attempt, endpoint, body,
       [this, token, stored, endpoint](int status, const std::string& answer) {
         resolveAnswered(token, stored, status, answer, endpoint);
       });
}

void LinkCoordinator::keyringChanged() {
  if (waitingForKeyring_) resolveOnceReadable();
}

void LinkCoordinator::unlockKeyring() {
  if (canUnlockKeyring() && services_.unlockKeyring) services_.unlockKeyring();
}

bool LinkCoordinator::canUnlockKeyring() const {
  return waitingForKeyring_ && platform::isLocked(keyringWait_);
}

std::string LinkCoordinator::keyringWaitText() const {
  using platform::SecretStatus;
  if (!waitingForKeyring_) return {};
  if (platform::isLocked(keyringWait_)) return L("consent.keyringLocked");
  switch (keyringWait_) {
    case SecretStatus::notAvailable:
      return L("consent.noKeyring");
    case SecretStatus::noAnswer:
      return L("consent.keyringNotAnswering");
    default:
      return L("consent.keyringFailing",
               keyringSaid_.empty() ? L("keyring.reason.failed") : keyringSaid_);
  }
}

void LinkCoordinator::resolveAnswered(const std::string& token,
                                      const std::optional<std::string>& machineToken, int status,
                                      const std::string& body, const std::string& endpoint) {
  auto answer = readLinkAnswer(status, body, endpoint);
  if (!answer) {
    fail(attempt_, answer.error());
    return;
  }
  LinkOffer offer = linkOfferOf(*answer, token);
  if (!offer.machineTokenIsNew) offer.machineToken = machineToken.value_or("");
  const std::string platformName = offer.platformName;
  present(std::move(offer));
  signals_.resolved(platformName);
}

void LinkCoordinator::present(LinkOffer offer) {
  granted_ = ConsentDefaults::initialSelection(offer.requestedScopes);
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
  // A failed Allow's reason asks for an Allow that is gone with the offer.
  error_.reset();
  const bool begun = std::exchange(pendingToken_, std::nullopt).has_value();
  // An attempt that has offered nothing yet ends here: a read or a resolve on its way is not
  // taken up (the resolve's connection is closed), and the keyring's prompt it brought up goes.
  const bool checking = !denied && begun;
  if (std::exchange(waitingForKeyring_, false) || readingToken_ || checking) {
    ++attempt_;
    supersedable_->cancel();
    busy_ = 0;  // the calls no longer hold anything
    readingToken_ = false;
    readAgain_ = false;
    services_.keyring.endPrompt();
  }
  replacedAnother_ = false;
  signals_.changed();
  if (denied) signals_.denied(denied->platformName, denied->isPersonal);
}

void LinkCoordinator::complete(std::vector<AgentScope> grantedScopes) {
  if (!offer_ || busy_ > 0) return;
  // A failure of an earlier try is no longer the news.
  error_.reset();
  if (!offer_->machineTokenIsNew) {
    sendCompletion(std::move(grantedScopes));
    return;
  }
  // The service must not count this computer as linked while the token it hands over cannot be
  // kept here: ask the store first (this may bring up the keyring's own prompt).
  const std::uint64_t attempt = attempt_;
  setBusy(attempt, +1);
  services_.keyring.prepareToStore(
      [this, alive = std::weak_ptr(alive_), attempt,
       scopes = std::move(grantedScopes)](platform::SecretStatus status) mutable {
        if (alive.expired()) return;
        std::optional<std::string> problem;
        if (status != platform::SecretStatus::success) problem = secretStoreFailureMessage(status);
        storeChecked(attempt, std::move(problem), std::move(scopes));
      });
}

void LinkCoordinator::storeChecked(std::uint64_t attempt, std::optional<std::string> problem,
                                   std::vector<AgentScope> grantedScopes) {
  setBusy(attempt, -1);
  if (attempt != attempt_ || !offer_) return;
  if (problem) {
    fail(attempt, std::move(*problem), /*ofKeyring=*/true);
    return;
  }
  sendCompletion(std::move(grantedScopes));
}

void LinkCoordinator::sendCompletion(std::vector<AgentScope> grantedScopes) {
  const std::string endpoint =
      GatewayAddress::appendingPath(services_.httpBase, MachineEndpoint::linkComplete);
  boost::json::array names;
  for (auto scope : grantedScopes) names.emplace_back(json::rawValue(scope));
  const boost::json::object body{{"token", offer_->token},
                                 {"machineToken", offer_->machineToken},
                                 {"grantedScopes", std::move(names)}};
  // Once sent, the service may link: its answer is taken even after a newer link began.
  post(
      attempt_, endpoint, body,
      [this, attempt = attempt_, offer = *offer_, scopes = std::move(grantedScopes), endpoint](
          int status, const std::string& answer) {
        completeAnswered(attempt, offer, scopes, status, answer, endpoint);
      },
      /*evenWhenSuperseded=*/true);
}

void LinkCoordinator::post(std::uint64_t attempt, const std::string& endpoint,
                           const boost::json::object& body,
                           std::function<void(int status, const std::string& body)> answered,
                           bool evenWhenSuperseded) {
  std::string text;
  try {
    text = json::serialize(body);
  } catch (const json::WriteError& e) {
    // A token that is not UTF-8 text cannot be sent; the attempt ends here.
    fail(attempt, L("link.error.unreachable", endpoint, std::string(e.what())));
    return;
  }
  setBusy(attempt, +1);
  platform::spawn(services_.main,
                  [this, alive = std::weak_ptr(alive_), attempt, endpoint, evenWhenSuperseded,
                   answered = std::move(answered),
                   request = postRequest(endpoint, std::move(text))]() -> platform::Task<void> {
                    // The coordinator may be gone before the task first runs, or a newer attempt
                    // may have begun: then nothing is sent.
                    if (alive.expired()) co_return;
                    if (attempt != attempt_ && !evenWhenSuperseded) co_return;
                    HttpClient& client = evenWhenSuperseded ? *http_ : *supersedable_;
                    HttpResult result = co_await client.send(request);
                    if (alive.expired()) co_return;
                    setBusy(attempt, -1);
                    if (attempt != attempt_ && !evenWhenSuperseded) co_return;
                    if (!result) {
                      fail(attempt, transportMessage(result.error(), endpoint));
                      co_return;
                    }
                    answered(result->status, result->body);
                  });
}

void LinkCoordinator::completeAnswered(std::uint64_t attempt, const LinkOffer& offer,
                                       const std::vector<AgentScope>& scopes, int status,
                                       const std::string& body, const std::string& endpoint) {
  // Every failure leaves the offer on show with the owner's switches, so the owner can allow
  // again.
  auto answer = readLinkAnswer(status, body, endpoint);
  if (!answer) {
    fail(attempt, answer.error());
    return;
  }
  const auto connectionId = linkConnectionIdOf(*answer);
  if (!connectionId) {
    fail(attempt, linkFailureMessage(body));
    return;
  }
  if (!offer.machineTokenIsNew) {
    linked(attempt, offer, scopes, *connectionId);
    return;
  }
  setBusy(attempt, +1);
  services_.keyring.storeToken(
      offer.machineToken, [this, alive = std::weak_ptr(alive_), attempt, offer, scopes,
                           id = *connectionId](platform::SecretStatus stored) {
        if (alive.expired()) return;
        setBusy(attempt, -1);
        if (stored != platform::SecretStatus::success) {
          fail(attempt, secretStoreFailureMessage(stored), /*ofKeyring=*/true);
          return;
        }
        linked(attempt, offer, scopes, id);
      });
}

void LinkCoordinator::linked(std::uint64_t attempt, const LinkOffer& offer,
                             const std::vector<AgentScope>& scopes,
                             const std::string& connectionId) {
  if (services_.grant) {
    services_.grant(GrantedConnection{.id = connectionId,
                                      .platformName = offer.platformName,
                                      .scopes = scopes,
                                      .policy = ConfirmationPolicy()});
  }
  // A newer link begun meanwhile stays as it is.
  if (attempt == attempt_) {
    offer_.reset();
    granted_.clear();
    replacedAnother_ = false;
  }
  if (pendingToken_ == offer.token) pendingToken_.reset();
  signals_.changed();
  signals_.completed(offer.platformName);
  if (services_.connect) services_.connect();
}

}  // namespace kelvo
