#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "app/granted_connection.hpp"
#include "app/keyring_access.hpp"
#include "app/link_answer.hpp"
#include "platform/clock.hpp"
#include "platform/executor.hpp"
#include "protocol/agent_scope.hpp"

namespace boost::json {
class object;
}

namespace kelvo {

class HeartbeatBuilder;
class HttpClient;
class NetworkContext;
struct HttpError;

// Links this computer to an account of the service with the token of a link address: resolves
// the token ("machines/link/resolve"), publishes the offer and the owner's choice of scopes for
// the consent window, and on the owner's Allow completes the link ("machines/link/complete"),
// grants the connection and connects.
//
// Main thread only. The REST calls suspend their attempt without blocking the main thread. Only
// the attempt begun last counts: a new attempt ends the resolve of an earlier one at once (its
// connection closed), and the answers of an earlier one are dropped, except a completion the
// service already answered, which is still granted (the owner allowed it).
//
// A link can arrive while the owner types in another window: the window that shows the offer
// holds Allow back until the owner has seen it (AnswerHold, in the interface).
class LinkCoordinator final {
 public:
  struct Services {
    NetworkContext& network;
    platform::Executor main;
    // Times the hold on Allow (monotonic).
    platform::Clock& clock;
    // The machine token, read and stored off the main thread; asked whether it can keep a new
    // one, the keyring may wait for the owner's answer to its own prompt.
    KeyringAccess& keyring;
    const HeartbeatBuilder& heartbeat;
    // The REST base address of the service.
    std::string httpBase;
    // Certificates trusted besides the system's (a test service); empty for none.
    std::string extraCaFile = {};
    // Stores the granted connection (AgentState::grant).
    std::function<void(GrantedConnection)> grant = {};
    // Connects with the stored machine token (AgentRuntime::connectIfLinked).
    std::function<void()> connect = {};
    // Brings up the keyring's own prompt to unlock it (AgentRuntime::unlockKeyring).
    std::function<void()> unlockKeyring = {};
    // Has the keyring read again a little later (AgentRuntime::askKeyringAgainLater): one that
    // does not answer, or answers with an error, gives no signal when it does again.
    std::function<void()> askKeyringAgainLater = {};
  };

  explicit LinkCoordinator(Services services);
  ~LinkCoordinator();
  LinkCoordinator(const LinkCoordinator&) = delete;
  LinkCoordinator& operator=(const LinkCoordinator&) = delete;

  struct Signals {
    // An attempt began (the consent window comes to the front).
    boost::signals2::signal<void()> begun;
    // offer(), granted(), error() or isBusy() changed.
    boost::signals2::signal<void()> changed;
    // What became of the attempts, for those who report it (never the token).
    boost::signals2::signal<void(const std::string& platformName)> resolved;
    boost::signals2::signal<void(const std::string& platformName)> completed;
    boost::signals2::signal<void(const std::string& reason)> failed;
    // The keyring here could not give or keep the machine token: a failure of this computer, not
    // the service's refusal.
    boost::signals2::signal<void(const std::string& reason)> keyringFailed;
    // The attempt waits for the keyring (keyringWaitText), or waits for another reason now.
    boost::signals2::signal<void(const std::string& why)> waitsForKeyring;
    // The owner denied the offer of `platformName` (a personal agent's when `isPersonal`).
    boost::signals2::signal<void(const std::string& platformName, bool isPersonal)> denied;
  };
  Signals& signals() { return signals_; }

  // Starts an attempt with `token` (possibly empty) in place of any attempt already running:
  // the offer on show, the chosen scopes and the last failure go at once. The resolve carries
  // the stored machine token, so that the service does not hand out another: until the keyring
  // that keeps it gives it, or says it holds none, the attempt waits (isWaitingForKeyring) while
  // the keyring is locked, does not answer (read again a little later), answers with an error
  // (the same) or does not run at all; it goes on as soon as the keyring gives its answer,
  // whatever brought that about. The keyring's prompt an earlier link brought up ends.
  void begin(const std::string& token);
  // The owner asked to unlock the keyring the attempt waits for (canUnlockKeyring): its own
  // prompt comes up.
  void unlockKeyring();
  // The owner's switch of `scope`: only requested scopes change, and "screen" stays on.
  void setGranted(AgentScope scope, bool value);
  // The owner denied, or gave up waiting for the service's answer or for the keyring: the offer,
  // the last failure and the wait go; nothing is sent to the service, and the answer of a resolve
  // on its way is not taken up.
  void cancel();
  // The owner allowed `grantedScopes` (in this order) for the offer on show; returns at once.
  // Without an offer, or while Allow is held back, nothing happens. The link is completed at
  // the service only once the secret store can keep the machine token.
  void complete(std::vector<AgentScope> grantedScopes);

  const std::optional<LinkOffer>& offer() const { return offer_; }
  const std::set<AgentScope>& granted() const { return granted_; }
  // The text of the last failure.
  const std::optional<std::string>& error() const { return error_; }
  // A call of the current attempt is in flight.
  bool isBusy() const { return busy_ > 0; }
  // The current attempt waits for the keyring that keeps the machine token.
  bool isWaitingForKeyring() const { return waitingForKeyring_; }
  // The current attempt is under way with nothing to show yet: its machine token is read, or the
  // service is asked what the link offers.
  bool isChecking() const { return pendingToken_ && !offer_ && !error_ && !waitingForKeyring_; }
  // It waits for a locked keyring, which the owner's unlock would open.
  bool canUnlockKeyring() const;
  // Why it waits, in words for the owner (with what the keyring said when it failed); empty
  // while it does not wait.
  std::string keyringWaitText() const;
  // The offer on show replaced another the owner had on show.
  bool replacedAnother() const { return replacedAnother_ && offer_.has_value(); }
  // The token of the last attempt begun and neither cancelled nor completed.
  const std::optional<std::string>& pendingToken() const { return pendingToken_; }
  const std::string& httpBase() const { return services_.httpBase; }

  // The wording of a failed exchange with `endpointAddress`.
  static std::string transportMessage(const HttpError& error, const std::string& endpointAddress);

 private:
  // Posts `body` to `endpoint`; `answered` gets the status and body of the answer. Failing to
  // encode or to get an answer sets the error.
  // The answer is handed over only while the attempt `attempt` is the current one, unless
  // `evenWhenSuperseded`; a request whose answer would be dropped is ended when a newer attempt
  // begins.
  void post(std::uint64_t attempt, const std::string& endpoint, const boost::json::object& body,
            std::function<void(int status, const std::string& body)> answered,
            bool evenWhenSuperseded = false);
  // Reads the stored machine token, then asks the service what the pending token offers with
  // it, unless the keyring that keeps it is locked: then the attempt waits for it.
  void resolveOnceReadable();
  void tokenRead(std::uint64_t attempt, KeyringAccess::Token machineToken);
  // The keyring may give the machine token now.
  void keyringChanged();
  // Completes once the store answered whether it can keep the new machine token.
  void storeChecked(std::uint64_t attempt, std::optional<std::string> problem,
                    std::vector<AgentScope> grantedScopes);
  void sendCompletion(std::vector<AgentScope> grantedScopes);
  void resolveAnswered(const std::string& token, const std::optional<std::string>& machineToken,
                       int status, const std::string& body, const std::string& endpoint);
  void completeAnswered(std::uint64_t attempt, const LinkOffer& offer,
                        const std::vector<AgentScope>& scopes, int status, const std::string& body,
                        const std::string& endpoint);
  // The link is made at the service and its token kept here: grant and connect.
  void linked(std::uint64_t attempt, const LinkOffer& offer, const std::vector<AgentScope>& scopes,
              const std::string& connectionId);
  void present(LinkOffer offer);
  // Reports the failure (the keyring's when `ofKeyring`); it is shown only when it belongs to
  // the current attempt.
  void fail(std::uint64_t attempt, std::string text, bool ofKeyring = false);
  void setBusy(std::uint64_t attempt, int delta);

  Services services_;
  // Requests that count even once superseded (completions), and those a new attempt ends.
  std::unique_ptr<HttpClient> http_;
  std::unique_ptr<HttpClient> supersedable_;
  std::optional<LinkOffer> offer_;
  std::set<AgentScope> granted_;
  std::optional<std::string> pendingToken_;
  std::optional<std::string> error_;
  // Counts the attempts begun; an answer carries the number of its own.
  std::uint64_t attempt_ = 0;
  int busy_ = 0;
  bool replacedAnother_ = false;
  bool waitingForKeyring_ = false;
  // Why the keyring gave no token, and what it said, while the attempt waits.
  platform::SecretStatus keyringWait_ = platform::SecretStatus::success;
  std::string keyringSaid_;
  // The current attempt reads the stored machine token, and should read it once more after.
  bool readingToken_ = false;
  bool readAgain_ = false;
  Signals signals_;
  boost::signals2::scoped_connection keyring_;
  std::shared_ptr<LinkCoordinator*> alive_;
};

}  // namespace kelvo
