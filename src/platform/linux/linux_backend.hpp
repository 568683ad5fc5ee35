#pragma once

#include <memory>
#include <mutex>

#include "platform/backend.hpp"
#include "platform/linux/atspi/atspi_accessibility.hpp"
#include "platform/linux/freedesktop/freedesktop_notifications.hpp"
#include "platform/linux/freedesktop/libsecret_store.hpp"
#include "platform/linux/freedesktop/logind_power_management.hpp"
#include "platform/linux/freedesktop/logind_session.hpp"
#include "platform/linux/freedesktop/secret_service_watch.hpp"
#include "platform/linux/gio/gio_applications.hpp"
#include "platform/linux/kernel/linux_system_info.hpp"
#include "platform/linux/kernel/rtnetlink_path_monitor.hpp"
#include "platform/linux/linux_desktop_permissions.hpp"
#include "platform/linux/qt/qt_pasteboard.hpp"
#include "platform/linux/x11/ewmh_workspace.hpp"
#include "platform/linux/x11/x_grab_hot_key.hpp"
#include "platform/linux/x11/x_pointer.hpp"
#include "platform/linux/x11/x_screen_grabber.hpp"
#include "platform/linux/x11/xrandr_screens.hpp"
#include "platform/linux/x11/xtest_input_events.hpp"

namespace kelvo::platform {

// The real desktop.
class LinuxBackend final : public Backend {
 public:
  BackendKind kind() const override { return BackendKind::linux_; }
  // Its change signal follows the Secret Service from the first call, which must be on the main
  // thread once the application object exists; a new owner of the service's name is never
  // reached through what the one before left open.
  SecretStore& secretStore() override {
    if (!secretsWatch_) {
      secretsWatch_ = std::make_unique<SecretServiceWatch>([this] { secrets_.changed()(); },
                                                           [this] { secrets_.serviceReplaced(); });
    }
    return secrets_;
  }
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
  // Made on first use; it opens its own display connection and needs no Qt. Opened at once, so
  // windows keep their pictures before any overlay of this program is drawn over them.
  ScreenGrabber& screenGrabber() override {
    if (!grabber_) {
      grabber_ = std::make_unique<XScreenGrabber>();
      grabber_->mainScreen();
    }
    return *grabber_;
  }
  std::unique_ptr<ScreenGrabber> newScreenGrabber() override {
    return std::make_unique<XScreenGrabber>();
  }

  // Opens its own display connection on first use; callable on any thread.
  EwmhWorkspace& workspace() override { return workspace_; }

  // Made on first use (from any thread); its calls run on a thread of its own.
  AtspiAccessibility& accessibility() override {
    std::call_once(accessibilityOnce_,
                   [this] { accessibility_ = std::make_unique<AtspiAccessibility>(); });
    return *accessibility_;
  }

  XPointer& pointer() override {
    std::call_once(pointerOnce_, [this] { pointer_ = std::make_unique<XPointer>(); });
    return *pointer_;
  }

  // Opens its own display connection on first use; callable on any thread.
  XTestInputEvents& inputEvents() override {
    std::call_once(inputOnce_, [this] { input_ = std::make_unique<XTestInputEvents>(); });
    return *input_;
  }
  // The input events' connection answers and holds.
  XTestInputEvents& pressTargets() override { return inputEvents(); }
  void releaseBorrowedInput() override {
    if (input_) input_->restoreKeymap();
  }

  GioApplications& applications() override { return applications_; }
  FreedesktopNotifications& userNotifications() override { return notifications_; }

 private:
  LibsecretStore secrets_;
  std::unique_ptr<SecretServiceWatch> secretsWatch_;
  std::unique_ptr<LogindSession> session_;
  LinuxSystemInfo system_;
  std::unique_ptr<XrandrScreens> screens_;
  std::unique_ptr<QtPasteboard> pasteboard_;
  std::unique_ptr<XGrabHotKey> hotKey_;
  std::unique_ptr<LogindPowerManagement> power_;
  std::unique_ptr<RtnetlinkPathMonitor> network_;
  std::unique_ptr<LinuxDesktopPermissions> permissions_;
  EwmhWorkspace workspace_;
  std::unique_ptr<XScreenGrabber> grabber_;
  std::once_flag accessibilityOnce_;
  std::unique_ptr<AtspiAccessibility> accessibility_;
  std::once_flag pointerOnce_;
  std::unique_ptr<XPointer> pointer_;
  std::once_flag inputOnce_;
  std::unique_ptr<XTestInputEvents> input_;
  GioApplications applications_{workspace_};
  FreedesktopNotifications notifications_;
};

}  // namespace kelvo::platform
