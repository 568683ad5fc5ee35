#pragma once

#include <functional>

namespace kelvo::platform {

// The one global hot key of the application: Control+Alt+Super+P (the pause
// key), delivered whatever window has the keyboard focus.
class PauseHotKey {
 public:
  virtual ~PauseHotKey() = default;

  // Registers the key for the life of the process; `pressed` runs once per
  // press (auto-repeat is not a new press), at once, on the thread that receives
  // the key, whatever the main thread is doing: it must be short and safe on
  // that thread. False when the key could not be registered (another client
  // holds it, no display): the key then does nothing. Called once, on the main
  // thread.
  virtual bool registerKey(std::function<void()> pressed) = 0;
};

}  // namespace kelvo::platform
