#pragma once

namespace kelvo::platform {

// Whether the agent may read the accessibility tree and capture the screen.
struct DesktopAccess {
  bool accessibility = false;
  bool screenRecording = false;
};

class DesktopPermissions {
 public:
  virtual ~DesktopPermissions() = default;
  // As things stand now, without asking the owner. Callable on any thread.
  virtual DesktopAccess current() const = 0;
};

}  // namespace kelvo::platform
