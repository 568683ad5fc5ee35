#include "service/queue_policy.hpp"

#include "platform/localization.hpp"
#include "platform/settings_store.hpp"
#include "protocol/json_coding.hpp"

namespace kelvo {

std::optional<QueuePolicy> queuePolicyFromRawValue(std::string_view raw) {
  return json::fromRawValue<QueuePolicy>(raw);
}

std::string title(QueuePolicy policy) {
  switch (policy) {
    case QueuePolicy::auto_:
      return L("queue.policy.auto");
    case QueuePolicy::never:
      return L("queue.policy.never");
    case QueuePolicy::ask:
      break;
  }
  return L("queue.policy.ask");
}

QueuePolicy loadQueuePolicy(const platform::SettingsStore& defaults) {
  const std::optional<std::string> stored = defaults.getString(kQueuePolicyKey);
  if (stored == "auto") return QueuePolicy::auto_;
  if (stored == "never") return QueuePolicy::never;
  return QueuePolicy::ask;
}

void saveQueuePolicy(QueuePolicy policy, platform::SettingsStore& defaults) {
  // A write error leaves the setting changed in memory only, as for every small setting.
  defaults.setString(kQueuePolicyKey, std::string(json::rawValue(policy)));
}

std::optional<QueueDecision> immediateDecision(QueuePolicy policy,
                                               const std::vector<std::string>& commandIds) {
  switch (policy) {
    case QueuePolicy::auto_:
      return QueueDecision{.accepted = commandIds, .declined = {}};
    case QueuePolicy::never:
      return QueueDecision{.accepted = {}, .declined = commandIds};
    case QueuePolicy::ask:
      break;
  }
  return std::nullopt;
}

}  // namespace kelvo
