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
  // Asks the desktop to let the agent read accessibility trees; the answer is not waited for.
  virtual void requestAccessibility() = 0;
  // Asks for screen capture; nothing to ask where the display is readable by every client.
  virtual void requestScreenRecording() = 0;
};

}  // namespace kelvo::platform
