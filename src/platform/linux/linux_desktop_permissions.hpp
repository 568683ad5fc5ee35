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
  // Zero: no thread of its own, every call of current() reads afresh on the caller's thread.
  // Otherwise how often a display that could not be read is tried again (X tells nobody when
  // one becomes readable). A granted screen capture is kept for good.
  std::chrono::milliseconds screenRetry{1000};
};

// Access to the desktop as the linux backend understands it.
//
// Accessibility: the accessibility bus launcher ("org.a11y.Bus" on the session
// bus) is running and its org.a11y.Status "IsEnabled" property is true. The
// launcher is never started by asking.
// Screen recording: the X display opens and a one-pixel image of the root
// window can be read.
//
// Callable on any thread. The answer is read on a thread of the object's own (a Qt event loop),
// at once when the object is made and then only when something tells of a change: the
// launcher's name getting or losing its owner, its org.a11y.Status properties changing
// ("PropertiesChanged"), and, while screen capture has not worked yet, every `screenRetry`.
// Idle, the thread sleeps. current() does not wait for D-Bus or X: only a call made before the
// first reading has finished waits for it (at most about a second). With a zero `screenRetry`
// there is no such thread and every current() reads afresh. A reading that tells something new
// emits changed() on the main thread (none without a QCoreApplication). Made and destroyed on
// the main thread; destruction waits for a reading in progress.
class LinuxDesktopPermissions final : public DesktopPermissions {
 public:
  LinuxDesktopPermissions();  // the session bus, $DISPLAY
  LinuxDesktopPermissions(const QDBusConnection& bus, LinuxDesktopPermissionsOptions options);
  ~LinuxDesktopPermissions() override;
  LinuxDesktopPermissions(const LinuxDesktopPermissions&) = delete;
  LinuxDesktopPermissions& operator=(const LinuxDesktopPermissions&) = delete;

  DesktopAccess current() const override;
  // Switches the accessibility bus on (org.a11y.Status "IsEnabled"), starting its launcher when
  // needed, so that applications expose their trees; blocks until the bus has answered and the
  // answer of current() has been read again.
  void requestAccessibility() override;
  // X11 has no per-client capture permission: nothing to ask.
  void requestScreenRecording() override {}

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvo::platform
