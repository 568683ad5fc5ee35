#include "app/activity_wording.hpp"

#include "platform/localization.hpp"

namespace kelvo {

std::string ActivityWording::availability(Availability from, Availability to) {
  switch (to) {
    case Availability::asleep:
      return L("activity.mac.asleep");
    case Availability::noGUISession:
      return L("activity.mac.noSession");
    case Availability::screenLocked:
      return L("activity.mac.locked");
    case Availability::ready:
      break;
  }
  switch (from) {
    case Availability::asleep:
      return L("activity.mac.woke");
    case Availability::noGUISession:
      return L("activity.mac.sessionBack");
    case Availability::screenLocked:
      return L("activity.mac.unlocked");
    case Availability::ready:
      break;
  }
  return L("activity.mac.ready");
}

}  // namespace kelvo
