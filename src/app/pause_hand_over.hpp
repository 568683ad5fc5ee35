#pragma once

#include <string_view>

#include <boost/signals2/connection.hpp>

namespace kelvo {

namespace platform {
class SettingsStore;
}

class AgentState;
class TerminalReport;

// The owner's pause carried from a program to the one that succeeds it. A take-over by a later
// version and a restart quit one program and start another, which must not give agents back what
// the owner had paused; a pause the program made itself (agents waiting for an update, a removed
// program) ends with it, since the successor is that update. The running program keeps the
// owner's pause in the settings as it changes (a take-over that asks with SIGTERM cannot be told
// from the session's end, so the end itself writes nothing); a start that succeeds a program (it
// waited for that one to quit, or a restart started it) starts paused when that one ended with
// the owner's pause on, and says so on the terminal and in the activity. Any other start starts
// unpaused, as every launch does.
//
// Stored: "kelvo.pausedAtEnd", a Boolean: the owner's pause. Programs before this one wrote the
// pause whatever made it under that key alone; "kelvo.pausedAtEndByOwner", the same value
// written beside it, tells this program's from theirs. A pause such a program left is kept, as
// it may be the owner's, with words that do not say whose it was.
//
// Main thread, after the activity log was restored and before the runtime starts, so that no
// request is served unpaused in between.
namespace PauseHandOver {

inline constexpr std::string_view kKey = "kelvo.pausedAtEnd";
inline constexpr std::string_view kByOwnerKey = "kelvo.pausedAtEndByOwner";
// Set by a restart in the environment of the program it starts (startAfterExit).
inline constexpr const char* kRestartVariable = "KELVO_RESTARTED";

// Takes over the owner's pause of the program this start succeeds (`succeeds`), then keeps
// `state`'s in `settings` for as long as the returned connection lives.
boost::signals2::connection begin(AgentState& state, platform::SettingsStore& settings,
                                  TerminalReport& report, bool succeeds);

}  // namespace PauseHandOver
}  // namespace kelvo
