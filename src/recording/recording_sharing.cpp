#include "recording/recording_sharing.hpp"

#include <algorithm>

#include "platform/hop.hpp"
#include "platform/localization.hpp"

namespace kelvo {

using platform::Task;

void RecordingSharing::askUndecided() {
  for (const auto& grant : services_.connections.grants()) {
    const bool records = std::find(grant.scopes.begin(), grant.scopes.end(), AgentScope::record) !=
                         grant.scopes.end();
    if (!records || grant.shareRecordings) continue;
    platform::spawn(services_.main, [this, id = grant.id]() -> Task<void> { co_await ask(id); });
  }
}

Task<bool> RecordingSharing::ask(std::string connectionId) {
  const auto grant = services_.connections.find(connectionId);
  if (!grant) co_return false;
  if (!asking_.insert(connectionId).second) co_return false;

  const auto decision = co_await services_.askChoice(
      L("recording.share.title", grant->platformName),
      L("recording.share.detail", grant->platformName), L("recording.share.allow"),
      L("recording.share.deny"), kQuestionTimeoutMs);
  bool result = false;
  switch (decision.kind) {
    case ConfirmationDecision::Kind::denied:
      services_.connections.setShareRecordings(connectionId, false);
      break;
    case ConfirmationDecision::Kind::timedOut:
      break;
    case ConfirmationDecision::Kind::allowed:
      result = co_await set(connectionId, true);
      break;
  }
  asking_.erase(connectionId);
  co_return result;
}

Task<bool> RecordingSharing::set(std::string connectionId, bool shared) {
  const bool accepted = co_await services_.sendSharing(connectionId, shared);
  if (!accepted) {
    services_.connections.log(RecordingLogEntry{.platformName = L("activity.app"),
                                                .summary = L("recording.share.failed"),
                                                .connectionId = std::nullopt});
    co_return false;
  }
  services_.connections.setShareRecordings(connectionId, shared);
  const auto grant = services_.connections.find(connectionId);
  services_.connections.log(RecordingLogEntry{
      .platformName = grant ? grant->platformName : L("common.platform"),
      .summary = L(shared ? "recording.share.allowedLog" : "recording.share.stoppedLog"),
      .connectionId = connectionId});
  co_return shared;
}

void RecordingSharing::switchTo(std::string connectionId, bool on, std::function<void()> finished) {
  platform::spawn(services_.main,
                  [this, connectionId = std::move(connectionId), on,
                   finished = std::move(finished)]() -> Task<void> {
                    if (on) {
                      co_await ask(connectionId);
                    } else {
                      co_await set(connectionId, false);
                    }
                    if (finished) finished();
                  });
}

}  // namespace kelvo
