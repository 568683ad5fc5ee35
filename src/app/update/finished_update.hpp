#pragma once

#include <string>

namespace kelvo {

class AgentState;

// At a start after an update waited for the restart: the update entries that told the owner to
// restart now read as done, and one entry names the version that runs. An entry of a version
// later than the running one stays as it is (the restart ran another program).
//
// Thread: main thread, after the activity log was restored.
namespace FinishedUpdate {

// Rewords the waiting entries of versions up to `runningVersion` and, when there was one, logs
// which version runs; true when it did.
bool note(AgentState& state, const std::string& runningVersion);

}  // namespace FinishedUpdate
}  // namespace kelvo
