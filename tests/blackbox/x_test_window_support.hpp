#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace kelvo::testing {

// A top-level window of one colour, made by a process of its own (ownerPid(), as the X server
// counts it) and handled by the test over a display connection of its own, at a place the window
// manager is asked to keep. It carries the identity the test gives it, now or later, so a test
// can tell the desktop which application it is when it wants. It never takes the keyboard focus.
// The window goes with the object.
class TestWindow {
 public:
  // Which application the window says it is: WM_CLASS (instance and class `className`), and a
  // _NET_WM_PID that any client may write (none when 0).
  struct Identity {
    std::string className;
    pid_t claimedPid = 0;
  };

  // An area of the window, in its own coordinates.
  struct Area {
    int x = 0, y = 0, width = 0, height = 0;
  };
  // A window that lets presses through to the windows beneath except in `takesInput` (its input
  // region; empty: nowhere), as a shaped desktop clock or an overlay with an empty input region
  // does. It is drawn whole unless `shaped`, and left alone by the window manager as overlays are
  // and mapped on top unless `managed`.
  struct ClickThrough {
    std::vector<Area> takesInput;
    // Framed and stacked by the window manager, as an ordinary window is.
    bool managed = false;
    // Drawn only where it takes input (its bounding shape as well), as a shaped clock is.
    bool shaped = false;
  };

  // A window of `rgb` (0xRRGGBB) at x, y of width x height, mapped with `identity` already set;
  // without one it has neither WM_CLASS nor _NET_WM_PID.
  TestWindow(std::uint32_t rgb, int x, int y, int width, int height,
             const std::optional<Identity>& identity,
             const std::optional<ClickThrough>& clickThrough = std::nullopt);
  // A window over the whole screen in the window manager's fullscreen state from its mapping,
  // brought to the front with the keyboard focus, as a page a browser shows fullscreen is.
  struct Fullscreen {};
  TestWindow(Fullscreen, std::uint32_t rgb, const Identity& identity);
  // A window over the whole screen that the window manager leaves alone, mapped on top of every
  // other window, kept-above ones too, as a pop-up or a game's screen is.
  struct PopUp {};
  TestWindow(PopUp, std::uint32_t rgb, const Identity& identity);
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  bool opened() const;
  // The process the X server counts the window's owner.
  pid_t ownerPid() const;
  std::uint64_t id() const;
  // Asks for the window on top of the others (a window manager may place a managed window that
  // takes no focus below the focused one).
  void raise();
  // Sets the identity of the mapped window, and waits until the server has it.
  void setIdentity(const Identity& identity);
  // From now on the window takes the pointer presses that reach it (and so the pointer grab each
  // press gives), and pressed() tells whether one arrived.
  void watchPresses();
  // Whether a press reached the window within `timeout`, since watchPresses() or the press
  // pressed() last found.
  bool pressed(std::chrono::milliseconds timeout);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvo::testing
