#pragma once

#include <boost/signals2/signal.hpp>
#include <memory>
#include <optional>
#include <string>

#include "platform/executor.hpp"
#include "platform/keychain.hpp"

namespace kelvo {

class HeartbeatBuilder;
class HttpClient;
class NetworkContext;

// Links this computer to an account of the service with the token of a link address.
//
// This build resolves the token with the service ("machines/link/resolve") and keeps the machine
// token the service answers with; the owner's consent and the completion of the link come with
// the consent window. Main thread only.
class LinkCoordinator final {
 public:
  struct Services {
    NetworkContext& network;
    platform::Executor main;
    const Keychain& keychain;
    const HeartbeatBuilder& heartbeat;
    // The REST base address of the service.
    std::string httpBase;
    // Certificates trusted besides the system's (a test service); empty for none.
    std::string extraCaFile = {};
  };

  explicit LinkCoordinator(Services services);
  ~LinkCoordinator();
  LinkCoordinator(const LinkCoordinator&) = delete;
  LinkCoordinator& operator=(const LinkCoordinator&) = delete;

  // What became of the attempts, for those who report it (never the token).
  struct Signals {
    boost::signals2::signal<void(const std::string& platformName)> resolved;
    boost::signals2::signal<void(const std::string& platformName)> completed;
    boost::signals2::signal<void(const std::string& reason)> failed;
  };
  Signals& signals() { return signals_; }

  // Starts an attempt with `token` (possibly empty) beside any attempt already running.
  void begin(const std::string& token);

  // The token of the last attempt begun and neither cancelled nor completed.
  const std::optional<std::string>& pendingToken() const { return pendingToken_; }
  bool isBusy() const { return busy_ > 0; }
  // The text of the last failure.
  const std::optional<std::string>& error() const { return error_; }

 private:
  struct Attempt;
  void fail(std::string text);

  Services services_;
  std::unique_ptr<HttpClient> http_;
  std::optional<std::string> pendingToken_;
  std::optional<std::string> error_;
  int busy_ = 0;
  Signals signals_;
  std::shared_ptr<LinkCoordinator*> alive_;
};

}  // namespace kelvo
