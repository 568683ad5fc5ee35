#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/user_notifications.hpp"

class QDBusConnection;

namespace kelvo::platform {

// Notifications through the session bus's org.freedesktop.Notifications server (QtDBus, main
// thread). Authorised while a server answers GetCapabilities on the bus (within 2 s, awaited
// without blocking); each notification is shown with the server's default time-out, as this
// application's ("KelvoAgent"). Actions are offered when the server's capabilities list
// "actions"; the server's ActionInvoked signal for a notification posted here reports its key.
class FreedesktopNotifications final : public UserNotifications {
 public:
  FreedesktopNotifications();
  // Talks to the server on `bus` instead of the session bus.
  explicit FreedesktopNotifications(const QDBusConnection& bus);
  ~FreedesktopNotifications() override;
  FreedesktopNotifications(const FreedesktopNotifications&) = delete;
  FreedesktopNotifications& operator=(const FreedesktopNotifications&) = delete;

  void requestAuthorization(Answered answered) override;
  void post(const std::string& id, const std::string& title, const std::string& body,
            std::vector<Action> actions = {}, Invoked invoked = {}) override;

 private:
  class Server;
  std::unique_ptr<Server> server_;
};

}  // namespace kelvo::platform
