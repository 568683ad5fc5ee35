#pragma once

#include <string_view>

#include <boost/signals2/connection.hpp>

namespace kelvo {

namespace platform {
class SettingsStore;
}

class AgentState;
class TerminalReport;

// The pause carried from a program to the one that succeeds it. A take-over by a later version
// and a restart quit one program and start another, which must not give agents back what the
// owner had paused. The running program keeps its pause in the settings as it changes (a
// take-over that asks with SIGTERM cannot be told from the session's end, so the end itself
// writes nothing); a start that succeeds a program (it waited for that one to quit, or a restart
// started it) starts paused when that one ended paused, and says so on the terminal and in the
// activity. Any other start starts unpaused, as every launch does.
//
// Main thread, after the activity log was restored and before the runtime starts, so that no
// request is served unpaused in between.
namespace PauseHandOver {

inline constexpr std::string_view kKey = "kelvo.pausedAtEnd";
// Set by a restart in the environment of the program it starts (startAfterExit).
inline constexpr const char* kRestartVariable = "KELVO_RESTARTED";

// Takes over the pause of the program this start succeeds (`succeeds`), then keeps `state`'s in
// `settings` for as long as the returned connection lives.
boost::signals2::connection begin(AgentState& state, platform::SettingsStore& settings,
                                  TerminalReport& report, bool succeeds);

}  // namespace PauseHandOver
}  // namespace kelvo
