#pragma once

#include <memory>

#include "platform/hot_key.hpp"

namespace kelvo::platform {

// The pause hot key as a passive key grab on the X root window:
// Control+Alt+Super+P, also with Caps Lock and Num Lock on.
//
// The grab is made on a connection of its own, read by a thread of its own;
// each press of the key (not its auto-repeat) calls the handler on that thread
// as soon as the server sends it, whatever the main thread is doing. The grab
// fails when another client holds the same combination. A keyboard mapping
// change moves the grab to the key's new code.
//
// Construct, register and destroy on one thread; the destructor stops the
// reading thread, so the handler does not run once it has returned.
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
