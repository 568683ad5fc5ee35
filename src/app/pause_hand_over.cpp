#include "app/pause_hand_over.hpp"

#include "app/agent_state.hpp"
#include "app/terminal_report.hpp"
#include "platform/localization.hpp"
#include "platform/settings_store.hpp"

namespace kelvo::PauseHandOver {

boost::signals2::connection begin(AgentState& state, platform::SettingsStore& settings,
                                  TerminalReport& report, bool succeeds) {
  // What an earlier run left is read only by its successor: an ordinary start overwrites it.
  if (succeeds && settings.getBool(kKey).value_or(false) && !state.paused()) {
    report.pauseCause(L("terminal.pauseKept"));
    state.setPaused(true);
    state.log(L("activity.app"), L("activity.pauseKept"), {.kind = ActivityKind::system});
  }
  settings.setBool(kKey, state.paused());
  return state.signals().paused.connect(
      [&settings](bool paused) { settings.setBool(kKey, paused); });
}

}  // namespace kelvo::PauseHandOver
