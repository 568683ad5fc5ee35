#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/desktop_permissions.hpp"

class QDBusConnection;

namespace kelvo::platform {

struct LinuxDesktopPermissionsOptions {
  std::optional<std::string> display;  // the X display; nothing: $DISPLAY
  // How long an answer is reused. A granted screen capture is kept for good.
  std::chrono::milliseconds cacheFor{1000};
};

// Access to the desktop as the linux backend understands it.
//
// Accessibility: the accessibility bus launcher ("org.a11y.Bus" on the session
// bus) is running and its org.a11y.Status "IsEnabled" property is true. The
// launcher is never started by asking.
// Screen recording: the X display opens and a one-pixel image of the root
// window can be read.
//
// Callable on any thread; each check blocks for at most about a second.
class LinuxDesktopPermissions final : public DesktopPermissions {
 public:
  LinuxDesktopPermissions();  // the session bus, $DISPLAY
  LinuxDesktopPermissions(const QDBusConnection& bus, LinuxDesktopPermissionsOptions options);
  ~LinuxDesktopPermissions() override;
  LinuxDesktopPermissions(const LinuxDesktopPermissions&) = delete;
  LinuxDesktopPermissions& operator=(const LinuxDesktopPermissions&) = delete;

  DesktopAccess current() const override;
  // Switches the accessibility bus on (org.a11y.Status "IsEnabled"), starting its launcher when
  // needed, so that applications expose their trees.
  void requestAccessibility() override;
  // X11 has no per-client capture permission: nothing to ask.
  void requestScreenRecording() override {}

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvo::platform
