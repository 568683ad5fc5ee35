#pragma once

#include <memory>

#include "platform/hot_key.hpp"

namespace kelvo::platform {

// The pause hot key as a passive key grab on the X root window:
// Control+Alt+Super+P, also with Caps Lock and Num Lock on.
//
// The grab is made on a connection of its own, whose socket the Qt event loop
// of the main thread watches; each press of the key (not its auto-repeat)
// calls the handler there. The grab fails when another client holds the same
// combination. A keyboard mapping change moves the grab to the key's new code.
//
// Construct, use and destroy on the main thread, after the QCoreApplication.
class XGrabHotKey final : public PauseHotKey {
 public:
  // `display` names the X display; nullptr means $DISPLAY.
  explicit XGrabHotKey(const char* display = nullptr);
  ~XGrabHotKey() override;
  XGrabHotKey(const XGrabHotKey&) = delete;
  XGrabHotKey& operator=(const XGrabHotKey&) = delete;

  // A second call only replaces the handler of a key already grabbed.
  bool registerKey(std::function<void()> pressed) override;

 private:
  struct Impl;  // keeps Xlib and Qt out of this header
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvo::platform
