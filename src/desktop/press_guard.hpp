#pragma once

#include <functional>

#include "base/geometry.hpp"

namespace kelvo {

class HiddenAppGuard;
class KelvoWindows;

// The last check of an agent's pointer action and keys, made with their events: where the display
// would hand a press at the point now (KelvoWindows' PressTargets), or where keys go now, with the
// display held still from that answer through the events, so no window can come, go, move, change
// its input region or take the focus or a grab in between. The checks of a press are
// HiddenAppGuard's and then OwnUiGuard's, on the same answer; keys are refused while they would
// reach this application's own window.
//
// The hidden applications' processes are read just before the hold (the window list waits for
// the display); a process that starts in that moment is not among them. Callable on any thread;
// the guards must outlive this one.
class PressGuard {
 public:
  PressGuard(const KelvoWindows& ownWindows, const HiddenAppGuard& hidden)
      : ownWindows_(ownWindows), hidden_(hidden) {}

  // Runs `post` (posting a pointer action's events at `point`) unless the press would reach a
  // hidden application (hiddenAppActive) or this application's window (kelvoUiProtected), in
  // which case nothing is posted and the refusal is thrown. The display is let go either way.
  void postAt(base::Point point, const std::function<void()>& post) const;
  // Runs `post` (posting key events) unless keys would go to this application's window now
  // (kelvoUiProtected: nothing posted). The display is let go either way.
  void postKeys(const std::function<void()>& post) const;

 private:
  const KelvoWindows& ownWindows_;
  const HiddenAppGuard& hidden_;
};

}  // namespace kelvo
