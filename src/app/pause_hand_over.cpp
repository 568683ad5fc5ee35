#include "app/pause_hand_over.hpp"

#include "app/agent_state.hpp"
#include "app/terminal_report.hpp"
#include "platform/localization.hpp"
#include "platform/settings_store.hpp"

namespace kelvo::PauseHandOver {

namespace {

// Both keys in one turn of the main loop, so a coalescing store writes them in one rewrite. A
// reader that finds them apart (an older program wrote the first alone) keeps the pause.
void keep(platform::SettingsStore& settings, bool ownerPaused) {
  settings.setBool(kKey, ownerPaused);
  settings.setBool(kByOwnerKey, ownerPaused);
}

}  // namespace

boost::signals2::connection begin(AgentState& state, platform::SettingsStore& settings,
                                  TerminalReport& report, bool succeeds) {
  // What an earlier run left is read only by its successor: an ordinary start overwrites it.
  const bool pausedAtEnd = settings.getBool(kKey).value_or(false);
  if (succeeds && pausedAtEnd && !state.paused()) {
    const bool owners = settings.getBool(kByOwnerKey) == pausedAtEnd;
    report.pauseCause(L(owners ? "terminal.ownerPauseKept" : "terminal.pauseKept"));
    state.setPaused(true);
    state.log(L("activity.app"), L(owners ? "activity.ownerPauseKept" : "activity.pauseKept"),
              {.kind = ActivityKind::system});
  }
  keep(settings, state.ownerPaused());
  return state.signals().paused.connect(
      [&settings, &state](bool) { keep(settings, state.ownerPaused()); });
}

}  // namespace kelvo::PauseHandOver
