#pragma once

#include <optional>
#include <string>

#include "base/reference_date.hpp"

namespace kelvo {

// The state of the connection to the service, as the gateway client publishes
// it. `retrying` carries the (already localised) reason of the failure and the
// time of the next attempt; `keyringFailing` the keyring's own words.
//
// Four cases come from the keyring that keeps the machine token, never from the
// client: `keyringLocked` (a token is stored but its keyring is locked),
// `noKeyring` (no keyring runs, so no token can be read or kept),
// `keyringNotAnswering` (a keyring runs but does not answer) and `keyringFailing`
// (a keyring runs but answers with an error).
class GatewayConnectionState {
 public:
  enum class Case {
    retrying,
    notLinked,
    connecting,
    connected,
    tokenRejected,
    updateRequired,
    keyringLocked,
    noKeyring,
    keyringNotAnswering,
    keyringFailing
  };

  static GatewayConnectionState retrying(std::string reason, base::WallTime nextAttempt);
  static GatewayConnectionState notLinked() { return GatewayConnectionState(Case::notLinked); }
  static GatewayConnectionState connecting() { return GatewayConnectionState(Case::connecting); }
  static GatewayConnectionState connected() { return GatewayConnectionState(Case::connected); }
  static GatewayConnectionState tokenRejected() {
    return GatewayConnectionState(Case::tokenRejected);
  }
  static GatewayConnectionState updateRequired() {
    return GatewayConnectionState(Case::updateRequired);
  }
  static GatewayConnectionState keyringLocked() {
    return GatewayConnectionState(Case::keyringLocked);
  }
  static GatewayConnectionState noKeyring() { return GatewayConnectionState(Case::noKeyring); }
  static GatewayConnectionState keyringNotAnswering() {
    return GatewayConnectionState(Case::keyringNotAnswering);
  }
  // `error`: what the keyring said, as it said it.
  static GatewayConnectionState keyringFailing(std::string error);

  Case kind() const { return case_; }
  bool is(Case c) const { return case_ == c; }
  // The failure's reason (retrying) or the keyring's words (keyringFailing); empty otherwise.
  const std::string& reason() const { return reason_; }
  // The epoch unless retrying.
  base::WallTime nextAttempt() const { return nextAttempt_; }

  // The localised title ("gateway.<case>").
  std::string title() const;
  // The localised detail; nothing while connecting or connected. For retrying,
  // "gateway.retrying.detail" with the reason and the next attempt's local
  // time as "HH:mm:ss"; for keyringFailing, "gateway.keyringFailing.detail"
  // with the keyring's words.
  std::optional<std::string> detail() const;

  // Same case and, for retrying and keyringFailing, the same payload.
  friend bool operator==(const GatewayConnectionState&, const GatewayConnectionState&) = default;

 private:
  explicit GatewayConnectionState(Case c) : case_(c) {}

  Case case_;
  std::string reason_;
  base::WallTime nextAttempt_{};
};

// "HH:mm:ss" of `time` in the local time zone.
std::string localClockTime(base::WallTime time);

}  // namespace kelvo
