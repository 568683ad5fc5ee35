#pragma once

#include <chrono>

namespace kelvo::testing {

// A system tray on the session's display while it lives, as a desktop's panel offers one: it owns
// the tray selection of the first screen (_NET_SYSTEM_TRAY_S0) and takes the icons' requests to
// be docked, without showing them. Programs started after it find a tray.
class SystemTray {
 public:
  SystemTray();
  ~SystemTray();
  SystemTray(const SystemTray&) = delete;
  SystemTray& operator=(const SystemTray&) = delete;
  // True when it owns the selection.
  bool ok() const { return window_ != 0; }
  // Waits for an icon's request to be docked (SYSTEM_TRAY_REQUEST_DOCK); false on time-out.
  bool waitForIcon(std::chrono::milliseconds bound);

 private:
  void* display_ = nullptr;
  unsigned long window_ = 0;
};

}  // namespace kelvo::testing
