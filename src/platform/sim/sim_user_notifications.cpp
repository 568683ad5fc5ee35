#include "platform/sim/sim_user_notifications.hpp"

#include <cstdio>

namespace kelvo::platform {

void SimUserNotifications::post(const std::string& id, const std::string& title,
                                const std::string& body) {
  posted.push_back({id, title, body});
  const std::string line = "KelvoAgent sim: notification: " + title + " | " + body + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace kelvo::platform
