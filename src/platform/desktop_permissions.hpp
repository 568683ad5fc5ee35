#pragma once

#include <boost/signals2/signal.hpp>

namespace kelvo::platform {

// Whether the agent may read the accessibility tree and capture the screen.
struct DesktopAccess {
  bool accessibility = false;
  bool screenRecording = false;
  friend bool operator==(const DesktopAccess&, const DesktopAccess&) = default;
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

  // Emitted on the main thread after current() has come to tell a different answer, so that
  // views showing the permissions need not ask on a clock. Read current() again on each.
  boost::signals2::signal<void()>& changed() { return changed_; }

 protected:
  boost::signals2::signal<void()> changed_;
};

}  // namespace kelvo::platform
