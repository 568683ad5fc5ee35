#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {
namespace platform {
class SettingsStore;
}

// The owner's standing answer to queued-command offers. `auto_` is "auto" (a C++ keyword).
enum class QueuePolicy { ask, auto_, never };

// Raw values in declaration order; also the order the policies are offered in.
constexpr auto rawValues(QueuePolicy) {
  return std::to_array<std::string_view>({"ask", "auto", "never"});
}

inline constexpr std::array<QueuePolicy, 3> kQueuePolicyAllCases{
    QueuePolicy::ask, QueuePolicy::auto_, QueuePolicy::never};

// The user default holding the policy's raw value.
inline constexpr std::string_view kQueuePolicyKey = "dev.kelvo.queuePolicy";

// The policy whose raw value equals `raw` exactly (case-sensitive), else nothing.
std::optional<QueuePolicy> queuePolicyFromRawValue(std::string_view raw);

// The localised name of the policy.
std::string title(QueuePolicy policy);

// Exactly "auto" or "never" under the key; anything else, absence included, is `ask`.
QueuePolicy loadQueuePolicy(const platform::SettingsStore& defaults);
void saveQueuePolicy(QueuePolicy policy, platform::SettingsStore& defaults);

// The answer a policy gives without asking the owner; identifiers keep their order.
struct QueueDecision {
  std::vector<std::string> accepted;
  std::vector<std::string> declined;
  friend bool operator==(const QueueDecision&, const QueueDecision&) = default;
};

// Nothing for `ask`; everything accepted for `auto_`; everything declined for `never`.
std::optional<QueueDecision> immediateDecision(QueuePolicy policy,
                                               const std::vector<std::string>& commandIds);

}  // namespace kelvo
