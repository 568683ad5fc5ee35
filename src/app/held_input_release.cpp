#include "app/held_input_release.hpp"

#include <algorithm>

#include "app/agent_state.hpp"
#include "desktop/input_driver.hpp"

namespace kelvo {

HeldInputRelease::HeldInputRelease(AgentState& state, InputDriver& input)
    : state_(state), input_(input), ownersTurn_(ownersTurn()), withInput_(withInput()) {
  changed_ = state.signals().changed.connect([this] { stateChanged(); });
}

bool HeldInputRelease::ownersTurn() const {
  // Without the link no agent can send the release it meant to.
  return state_.ownerAsked() || state_.paused() ||
         !state_.gateway().is(GatewayConnectionState::Case::connected);
}

std::set<std::string> HeldInputRelease::withInput() const {
  std::set<std::string> ids;
  for (const auto& [id, connection] : state_.connections()) {
    const auto& scopes = connection.scopes;
    if (std::find(scopes.begin(), scopes.end(), AgentScope::input) != scopes.end()) ids.insert(id);
  }
  return ids;
}

void HeldInputRelease::stateChanged() {
  const bool turn = ownersTurn();
  if (turn && !ownersTurn_) input_.releaseHeldSoon();
  ownersTurn_ = turn;
  std::set<std::string> now = withInput();
  for (const std::string& id : withInput_) {
    if (!now.contains(id)) input_.releaseHeldSoon(id);
  }
  withInput_ = std::move(now);
}

}  // namespace kelvo
