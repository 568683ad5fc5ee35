#include "service/gateway_connection_state.hpp"

#include <ctime>
#include <string_view>

#include "platform/localization.hpp"

namespace kelvo {

GatewayConnectionState GatewayConnectionState::retrying(std::string reason,
                                                        base::WallTime nextAttempt) {
  GatewayConnectionState state(Case::retrying);
  state.reason_ = std::move(reason);
  state.nextAttempt_ = nextAttempt;
  return state;
}

GatewayConnectionState GatewayConnectionState::keyringFailing(std::string error) {
  GatewayConnectionState state(Case::keyringFailing);
  state.reason_ = std::move(error);
  return state;
}

std::string GatewayConnectionState::title() const {
  switch (case_) {
    case Case::retrying:
      return L("gateway.retrying");
    case Case::notLinked:
      return L("gateway.notLinked");
    case Case::connecting:
      return L("gateway.connecting");
    case Case::connected:
      return L("gateway.connected");
    case Case::tokenRejected:
      return L("gateway.tokenRejected");
    case Case::updateRequired:
      return L("gateway.updateRequired");
    case Case::keyringLocked:
      return L("gateway.keyringLocked");
    case Case::noKeyring:
      return L("gateway.noKeyring");
    case Case::keyringNotAnswering:
      return L("gateway.keyringNotAnswering");
    case Case::keyringFailing:
      return L("gateway.keyringFailing");
  }
  return {};
}

std::optional<std::string> GatewayConnectionState::detail() const {
  switch (case_) {
    case Case::retrying:
      return L("gateway.retrying.detail", reason_, localClockTime(nextAttempt_));
    case Case::notLinked:
      return L("gateway.notLinked.detail");
    case Case::tokenRejected:
      return L("gateway.tokenRejected.detail");
    case Case::updateRequired:
      return L("gateway.updateRequired.detail");
    case Case::keyringLocked:
      return L("gateway.keyringLocked.detail");
    case Case::noKeyring:
      return L("gateway.noKeyring.detail");
    case Case::keyringNotAnswering:
      return L("gateway.keyringNotAnswering.detail");
    case Case::keyringFailing:
      return L("gateway.keyringFailing.detail", reason_);
    case Case::connecting:
    case Case::connected:
      return std::nullopt;
  }
  return std::nullopt;
}

std::string localClockTime(base::WallTime time) {
  const std::time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return "--:--:--";
  char text[16];
  const std::size_t length = std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return std::string(text, length);
}

}  // namespace kelvo
