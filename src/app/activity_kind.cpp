#include "app/activity_kind.hpp"

#include "platform/localization.hpp"

namespace kelvo {

ActivityKind activityKindFromStored(std::string_view raw) {
  return json::fromRawValue<ActivityKind>(raw).value_or(ActivityKind::system);
}

ActivityKind guessActivityKind(std::string_view platformName) {
  return platformName == L("activity.system") ? ActivityKind::system : ActivityKind::actions;
}

}  // namespace kelvo
