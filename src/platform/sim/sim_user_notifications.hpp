#pragma once

#include <string>
#include <vector>

#include "platform/user_notifications.hpp"

namespace kelvo::platform {

// Notifications of the simulated desktop: recorded, and each written to standard error as
// "KelvoAgent sim: notification: <title> | <body>", so black-box tests can wait for it.
// Main thread only.
class SimUserNotifications final : public UserNotifications {
 public:
  struct Posted {
    std::string id;
    std::string title;
    std::string body;
  };

  bool requestAuthorization() override { return authorized; }
  void post(const std::string& id, const std::string& title, const std::string& body) override;

  // false: authorisation is refused and nothing is shown.
  bool authorized = true;
  std::vector<Posted> posted;
};

}  // namespace kelvo::platform
