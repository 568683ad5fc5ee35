#pragma once

#include <string>

namespace kelvo::platform {

// Notifications shown to the owner by the desktop's notification server. Main thread only.
class UserNotifications {
 public:
  virtual ~UserNotifications() = default;

  // Whether notifications may be shown now (a notification server answers). Asked before every
  // notification.
  virtual bool requestAuthorization() = 0;
  // Shows one notification at once with `title` and `body` only; `id` is fresh for each. A
  // failure is not reported.
  virtual void post(const std::string& id, const std::string& title, const std::string& body) = 0;
};

}  // namespace kelvo::platform
