#pragma once

#include <memory>

#include "platform/backend.hpp"
#include "platform/linux/libsecret_store.hpp"
#include "platform/linux/linux_desktop_permissions.hpp"
#include "platform/linux/linux_system_info.hpp"
#include "platform/linux/logind_power_management.hpp"
#include "platform/linux/logind_session.hpp"
#include "platform/linux/qt_pasteboard.hpp"
#include "platform/linux/rtnetlink_path_monitor.hpp"
#include "platform/linux/x_grab_hot_key.hpp"
#include "platform/linux/xrandr_screens.hpp"

namespace kelvo::platform {

// The real desktop.
class LinuxBackend final : public Backend {
 public:
  BackendKind kind() const override { return BackendKind::linux; }
  SecretStore& secretStore() override { return secrets_; }
  // Made on first use, which must be on the main thread once the application
  // object exists: it talks to D-Bus through Qt's event loop.
  LoginSession& loginSession() override {
    if (!session_) session_ = std::make_unique<LogindSession>();
    return *session_;
  }
  SystemInfo& systemInfo() override { return system_; }
  // Made on first use, on the main thread once the application object exists:
  // its change notifications come through Qt's event loop.
  Screens& screens() override {
    if (!screens_) screens_ = std::make_unique<XrandrScreens>();
    return *screens_;
  }
  // Made on first use, on the main thread once the application object exists.
  Pasteboard& pasteboard() override {
    if (!pasteboard_) pasteboard_ = std::make_unique<QtPasteboard>();
    return *pasteboard_;
  }
  // Made on first use, on the main thread once the application object exists:
  // key presses come through Qt's event loop.
  PauseHotKey& pauseHotKey() override {
    if (!hotKey_) hotKey_ = std::make_unique<XGrabHotKey>();
    return *hotKey_;
  }
  // Made on first use, on the main thread once the application object exists.
  PowerManagement& powerManagement() override {
    if (!power_) power_ = std::make_unique<LogindPowerManagement>();
    return *power_;
  }
  // Made on first use, on the main thread.
  NetworkPathMonitor& networkPathMonitor() override {
    if (!network_) network_ = std::make_unique<RtnetlinkPathMonitor>();
    return *network_;
  }
  // Made on first use, on the main thread once the application object exists;
  // then callable on any thread.
  DesktopPermissions& permissions() override {
    if (!permissions_) permissions_ = std::make_unique<LinuxDesktopPermissions>();
    return *permissions_;
  }

 private:
  LibsecretStore secrets_;
  std::unique_ptr<LogindSession> session_;
  LinuxSystemInfo system_;
  std::unique_ptr<XrandrScreens> screens_;
  std::unique_ptr<QtPasteboard> pasteboard_;
  std::unique_ptr<XGrabHotKey> hotKey_;
  std::unique_ptr<LogindPowerManagement> power_;
  std::unique_ptr<RtnetlinkPathMonitor> network_;
  std::unique_ptr<LinuxDesktopPermissions> permissions_;
};

}  // namespace kelvo::platform
