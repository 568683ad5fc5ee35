#pragma once

#include <string>

#include "platform/user_notifications.hpp"

namespace kelvo::platform {

// Notifications through the session bus's org.freedesktop.Notifications server (QtDBus, main
// thread). Authorised while a server answers on the bus; each notification is shown with the
// server's default time-out, as this application's ("KelvoAgent").
class FreedesktopNotifications final : public UserNotifications {
 public:
  bool requestAuthorization() override;
  void post(const std::string& id, const std::string& title, const std::string& body) override;
};

}  // namespace kelvo::platform
