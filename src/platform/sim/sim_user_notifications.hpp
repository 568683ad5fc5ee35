#pragma once

#include <string>
#include <vector>

#include "platform/user_notifications.hpp"

namespace kelvo::platform {

// Notifications of the simulated desktop: recorded, and each written to standard error as
// "KelvoAgent sim: notification: <title> | <body>", followed by " [<key>, ...]" when it offers
// actions, so black-box tests can wait for it. Authorisation is answered at once. Main thread
// only.
class SimUserNotifications final : public UserNotifications {
 public:
  struct Posted {
    std::string id;
    std::string title;
    std::string body;
    std::vector<Action> actions;
    Invoked invoked;
  };

  void requestAuthorization(Answered answered) override { answered(authorized); }
  void post(const std::string& id, const std::string& title, const std::string& body,
            std::vector<Action> actions = {}, Invoked invoked = {}) override;

  // The owner presses the action `key` of the newest notification offering it that has not had
  // an action pressed yet; false when there is none.
  bool invoke(const std::string& key);

  // false: authorisation is refused and nothing is shown.
  bool authorized = true;
  std::vector<Posted> posted;
};

}  // namespace kelvo::platform
