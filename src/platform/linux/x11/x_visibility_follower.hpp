#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "base/geometry.hpp"
#include "platform/clock.hpp"
#include "platform/visibility_record.hpp"
#include "platform/workspace.hpp"

namespace kelvo::platform {

// Follows how this program's top-level windows show (Workspace::followVisibility and its
// kin), on a display connection and a thread of its own, so that no other caller's work on the
// display ever waits behind it, nor it behind them.
//
// The thread keeps the root's children as a compositing manager does (XRootStack) and each
// followed window's frame (the root's child holding it, through the window manager's
// reparenting), and judges each followed window after every event, as the server sent them: a
// window that came over it and left again is seen, however briefly it stayed. It reads every
// event Xlib has queued before it sleeps, its own round trips' included, so none waits for a
// later call.
//
// A followed window's own area is its client window's rectangle; it is covered by any mapped
// root child stacked above its frame that paints (InputOutput) and meets that area, of any kind
// and any client's, except those for which `passesOver` holds (a window it held once keeps passing
// over until it is unmapped, so that an overlay forgotten as it goes never covers). Each window
// over it is kept with the part it covers, and each that went with the time it went
// (VisibilityRecord), so any part of the window can be asked about.
//
// Callers on any thread; no member waits on the display except visibility(_, true), which
// waits for the thread to have taken every event the server sent before the call, kCatchUpBound
// at most, and answers unknown past it (the thread is behind a flood of another client's
// changes, and what it was told may no longer hold). The shared state is a small struct under a
// mutex that the thread never holds across a call to the display.
class XVisibilityFollower {
 public:
  // The longest visibility(_, true) waits for the thread to catch up with the server.
  static constexpr std::chrono::milliseconds kCatchUpBound{100};

  // `passesOver`: windows that cover nothing; asked on the follower's thread. The display is
  // $DISPLAY, opened on that thread.
  explicit XVisibilityFollower(std::function<bool(std::uint64_t)> passesOver);
  ~XVisibilityFollower();
  XVisibilityFollower(const XVisibilityFollower&) = delete;
  XVisibilityFollower& operator=(const XVisibilityFollower&) = delete;

  // As Workspace's members of the same names. `monotonic` is read on the follower's thread, and
  // never once forget() has returned.
  void follow(std::uint64_t windowId, const Clock& monotonic);
  void forget(std::uint64_t windowId);
  // Of the whole window without `region`.
  WindowVisibility visibility(std::uint64_t windowId, bool catchUp,
                              const std::optional<base::Rect>& region = std::nullopt);
  // What `passesOver` holds for may have changed (a window registered as an overlay): every
  // followed window is judged again, and a window over one that now passes over never was.
  void judgeAgain();
  std::optional<Duration> serverStampOn(std::uint64_t windowId, std::uint32_t stamp) const;

 private:
  class Thread;  // what only the follower's thread touches
  friend class Thread;

  // One followed window, as callers and the thread share it.
  struct Followed {
    const Clock* monotonic = nullptr;
    std::uint64_t generation = 0;  // a new one for each follow(): the thread starts afresh
    bool told = false;             // judged at least once
    VisibilityRecord record;
    // The server's time at the last catching up, and the clock's reading then.
    std::optional<std::pair<std::uint32_t, Duration>> serverClock;
  };

  void wake();

  mutable std::mutex mutex_;
  std::condition_variable caughtUp_;
  std::map<std::uint64_t, Followed> followed_;
  std::uint64_t generations_ = 0;
  std::uint64_t catchUpsAsked_ = 0;
  std::uint64_t catchUpsDone_ = 0;
  bool ended_ = false;  // the thread has ended (no display, or it went)

  std::unique_ptr<Thread> thread_;
  std::thread running_;
};

// When, on a clock that read `reading` as the server's clock read `serverTime`, the server's
// clock read `stamp`: both in milliseconds that wrap at 2^32, so a stamp is taken as the nearer
// of the times it can name, within 2^31 ms either way.
Duration serverStampOnClock(std::uint32_t serverTime, Duration reading, std::uint32_t stamp);

}  // namespace kelvo::platform
