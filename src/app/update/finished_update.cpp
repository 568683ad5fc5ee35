#include "app/update/finished_update.hpp"

#include "app/agent_state.hpp"
#include "app/update/app_location.hpp"
#include "platform/localization.hpp"

namespace kelvo::FinishedUpdate {

bool note(AgentState& state, const std::string& runningVersion) {
  // Entries are stored worded; the waiting ones are known by their words. An update installed
  // over the running program keeps its version in the detail; one from the feed in the summary.
  const std::string installedOver = L("update.installedOver");
  const std::string fromFeed = L("activity.updating", runningVersion);
  bool finished = false;
  state.rewordActivity([&](ActivityEntry& entry) {
    if (entry.resolvedKind() != ActivityKind::update) return false;
    std::string version;
    if (entry.summary == installedOver && entry.detail &&
        AppLocation::compareVersions(*entry.detail, runningVersion) <= 0) {
      version = *entry.detail;
    } else if (entry.summary == fromFeed) {
      version = runningVersion;
    } else {
      return false;
    }
    entry.summary = L("activity.updated", version);
    finished = true;
    return true;
  });
  if (finished) {
    state.log(L("activity.app"), L("update.nowRunning", runningVersion),
              {.kind = ActivityKind::update});
  }
  return finished;
}

}  // namespace kelvo::FinishedUpdate
