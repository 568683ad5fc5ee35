#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/input_events.hpp"
#include "platform/workspace.hpp"

namespace kelvo::platform {

// The pointer presses held on the display, each told as the owner's or as one this program
// posted for an agent, with the top-level window it was made on (Workspace::ownerPressOn). It
// follows them on a display connection and a thread of its own, through X Input 2.1's raw button
// events, which reach the root whatever grab is in force (a window manager's grab while it moves
// a window by its title bar included), so that no caller ever waits on the display.
//
// At each raw press of buttons 1 to 3, the thread reads where the pointer is (the root's child
// under it: a window manager's frame, or an unmanaged window) and the client window in it (the
// first, breadth first, with WM_STATE, as ICCCM has window managers mark it; the child itself
// without one), and asks `postedForAgent` whether the program posted that very press. Until both
// are told the press is being judged. Without a display or X Input 2.1, no press is ever seen.
class XOwnerPresses {
 public:
  // How long after the owner lets go of a press on a window a move of that window still counts as
  // the owner's: a window manager makes the last move of a drag once it reads the release, and
  // the program reads that move later still.
  static constexpr std::chrono::milliseconds kDropSettle{500};

  // Whether the program posted the press of `button` stamped `time` for an agent; asked on the
  // thread, which it may keep waiting a moment. It must outlive this object.
  using PostedForAgent = std::function<bool(std::uint32_t time, InputEvents::Button button)>;

  explicit XOwnerPresses(PostedForAgent postedForAgent);
  ~XOwnerPresses();
  XOwnerPresses(const XOwnerPresses&) = delete;
  XOwnerPresses& operator=(const XOwnerPresses&) = delete;

  // As Workspace::ownerPressOn. Any thread; waits for nothing.
  OwnerPress on(std::uint64_t windowId) const;

  // Waits until the thread sees presses (it opened its display and chose its events), `bound` at
  // most; false when it never will, or not yet. For tests: a press made before is not seen.
  bool waitUntilFollowing(std::chrono::milliseconds bound) const;
  // How many presses have been judged so far (for tests).
  std::uint64_t judged() const;

 private:
  class Thread;

  // One button's last press, as callers and the thread share it.
  struct Press {
    bool held = false;
    bool judged = false;       // its maker and window are told
    bool owners = false;       // not posted for an agent
    std::uint64_t window = 0;  // the client window it was made on; 0: none
    std::optional<std::chrono::steady_clock::time_point> released;
  };

  mutable std::mutex mutex_;
  mutable std::condition_variable started_;
  std::array<Press, 3> presses_{};  // buttons 1 to 3
  std::optional<bool> following_;   // told once the thread has set up, or failed to
  std::uint64_t judged_ = 0;

  std::unique_ptr<Thread> thread_;
  std::thread running_;
};

}  // namespace kelvo::platform
