#include "platform/sim/sim_user_notifications.hpp"

#include <cstdio>

namespace kelvo::platform {

void SimUserNotifications::post(const std::string& id, const std::string& title,
                                const std::string& body, std::vector<Action> actions,
                                Invoked invoked) {
  std::string line = "KelvoAgent sim: notification: " + title + " | " + body;
  if (!actions.empty()) {
    line += " [";
    for (std::size_t i = 0; i < actions.size(); ++i) line += (i > 0 ? ", " : "") + actions[i].key;
    line += "]";
  }
  line += "\n";
  posted.push_back({id, title, body, std::move(actions), std::move(invoked)});
  std::fwrite(line.data(), 1, line.size(), stderr);
}

bool SimUserNotifications::invoke(const std::string& key) {
  for (auto shown = posted.rbegin(); shown != posted.rend(); ++shown) {
    if (!shown->invoked) continue;
    for (const auto& action : shown->actions) {
      if (action.key != key) continue;
      // A notification answers once: the server takes it away when an action is pressed.
      auto invoked = std::move(shown->invoked);
      shown->invoked = nullptr;
      invoked(key);
      return true;
    }
  }
  return false;
}

}  // namespace kelvo::platform
