#pragma once

#include "platform/desktop_permissions.hpp"
#include "protocol/permissions.hpp"

namespace kelvo {

// The two desktop permissions the agent needs (Accessibility and Screen Recording): asked of
// the desktop on every call (which answers without blocking once its first reading is done),
// and asked for on the owner's behalf. Any thread.
class SystemPermissions {
 public:
  explicit SystemPermissions(platform::DesktopPermissions& desktop) : desktop_(desktop) {}

  Permissions current() const {
    const auto access = desktop_.current();
    return Permissions{.accessibility = access.accessibility,
                       .screenRecording = access.screenRecording};
  }
  // The answers are not read; current() tells later.
  void requestScreenRecording() { desktop_.requestScreenRecording(); }
  void requestAccessibility() { desktop_.requestAccessibility(); }

 private:
  platform::DesktopPermissions& desktop_;
};

}  // namespace kelvo
