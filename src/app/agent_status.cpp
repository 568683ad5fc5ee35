#include "app/agent_status.hpp"

#include "app/agent_state.hpp"
#include "platform/localization.hpp"

namespace kelvo {
namespace {

using Action = AgentStatus::Action;
using Gateway = GatewayConnectionState::Case;

AgentStatus make(std::string_view titleKey, std::string detail, KelvoMarkState mark, bool isProblem,
                 Action action) {
  return {L(titleKey), std::move(detail), mark, isProblem, action};
}

std::string readyDetail(const std::vector<std::string>& names) {
  if (names.empty()) return L("status.ready.none");
  if (names.size() == 1) return L("status.ready.one", names.front());
  return L("status.ready.many", names.size());
}

}  // namespace

StatusInputs StatusInputs::from(const AgentState& state) {
  StatusInputs inputs{state.gateway(),
                      state.paused(),
                      state.availability(),
                      state.isAgentWorking(),
                      {},
                      state.updateWaiting(),
                      state.programRemoved()};
  inputs.connectionNames.reserve(state.connections().size());
  for (const auto& [id, connection] : state.connections()) {
    inputs.connectionNames.push_back(connection.platformName);
  }
  return inputs;
}

AgentStatus AgentStatus::current(const StatusInputs& in, const Permissions& permissions) {
  using enum KelvoMarkState;
  if (in.updateWaiting) {
    // Restarting finishes the update; resuming here is the lesser choice, not offered for a
    // removed program.
    const char* detail = in.paused ? "status.updated.detail" : "status.updated.resumed.detail";
    AgentStatus status = make("status.updated", L(detail, *in.updateWaiting),
                              in.paused ? paused : idle, false, Action::restart);
    if (!in.programRemoved) status.secondary = in.paused ? Action::resume : Action::pause;
    return status;
  }
  if (in.programRemoved) {
    return make("status.removed", L("status.removed.detail"), paused, true, Action::quit);
  }
  const std::string gatewayDetail = in.gateway.detail().value_or(std::string());
  switch (in.gateway.kind()) {
    case Gateway::retrying:
      return make("status.offline", gatewayDetail, idle, true, Action::reconnectNow);
    case Gateway::notLinked:
      return make("status.notLinked", L("gateway.notLinked.detail"), idle, false, Action::connect);
    case Gateway::connecting:
      return make("gateway.connecting", {}, idle, false, Action::none);
    case Gateway::tokenRejected:
      return make("gateway.tokenRejected", gatewayDetail, idle, true, Action::relink);
    case Gateway::updateRequired:
      return make("gateway.updateRequired", gatewayDetail, idle, true, Action::update);
    case Gateway::keyringLocked:
      return make("gateway.keyringLocked", gatewayDetail, idle, true, Action::unlock);
    case Gateway::noKeyring:
      return make("gateway.noKeyring", gatewayDetail, idle, true, Action::none);
    case Gateway::keyringNotAnswering:
      return make("gateway.keyringNotAnswering", gatewayDetail, idle, true, Action::none);
    case Gateway::keyringFailing:
      return make("gateway.keyringFailing", gatewayDetail, idle, true, Action::none);
    case Gateway::connected:
      break;
  }
  if (in.paused) {
    return make("status.paused", L("status.paused.detail"), paused, false, Action::resume);
  }
  switch (in.availability) {
    case Availability::asleep:
      return make("menu.status.asleep", L("status.asleep.detail"), idle, false, Action::pause);
    case Availability::noGUISession:
      return make("menu.status.noSession", L("status.noSession.detail"), idle, false,
                  Action::pause);
    case Availability::screenLocked:
      return make("menu.status.locked", L("status.locked.detail"), idle, false, Action::pause);
    case Availability::ready:
      break;
  }
  if (!permissions.accessibility || !permissions.screenRecording) {
    // Only what is missing: the windows show the other one as allowed beside this line.
    const char* detail = !permissions.accessibility && !permissions.screenRecording
                             ? "status.needsPermissions.detail"
                         : !permissions.accessibility ? "status.needsAccessibility.detail"
                                                      : "status.needsScreenRecording.detail";
    return make("status.needsPermissions", L(detail), idle, true, Action::permissions);
  }
  if (in.isAgentWorking) {
    return make("status.working", L("status.working.detail"), working, false, Action::pause);
  }
  return make("status.ready", readyDetail(in.connectionNames), idle, false, Action::pause);
}

AgentStatus AgentStatus::current(const AgentState& state, const Permissions& permissions) {
  return current(StatusInputs::from(state), permissions);
}

std::optional<std::string> AgentStatus::actionTitle(Action action) {
  switch (action) {
    case Action::pause:
      return L("menu.pause");
    case Action::resume:
      return L("menu.resume");
    case Action::reconnectNow:
      return L("common.reconnectNow");
    case Action::relink:
      return L("common.relink");
    case Action::update:
      return L("status.action.update");
    case Action::connect:
      return L("status.action.connect");
    case Action::permissions:
      return L("status.action.permissions");
    case Action::unlock:
      return L("status.action.unlock");
    case Action::restart:
      return L("status.action.restart");
    case Action::quit:
      return L("menu.quit");
    case Action::none:
      break;
  }
  return std::nullopt;
}

}  // namespace kelvo
