#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "base/geometry.hpp"
#include "platform/workspace.hpp"

namespace kelvo::platform {

// What a followed window has shown since it came up in its present place and size: which parts of
// it other windows are over now, and until when each of those that went was over it. From it, how
// any part of the window shows (WindowVisibility), so that a window over one part of it leaves
// another part in plain view, and a window that was over a part when the owner pressed still
// counts once the press has raised this one above it.
//
// Not thread-safe: its keeper locks it. Rectangles are in the window's own coordinates.
class VisibilityRecord {
 public:
  // The window is not on show (hidden, minimised, gone).
  void hide();
  // The window is on show at `now`, with others over `over` (each the part of the window it
  // covers); `moved` when it has just come up, moved or changed size: all before is forgotten.
  void show(const std::vector<base::Rect>& over, std::chrono::nanoseconds now, bool moved);
  // Forgets a window that was told over this one without recording it as gone (it was this
  // program's overlay, registered late): nothing of it counts as covered.
  void pass(const base::Rect& over);
  // How `region` shows (none: the whole window), as told so far.
  WindowVisibility of(const std::optional<base::Rect>& region) const;
  bool shown() const { return shownAt_.has_value(); }

 private:
  struct Gone {
    base::Rect area;
    std::chrono::nanoseconds until{};
  };
  // Enough for a window that keeps coming back over this one; the oldest beyond count everywhere.
  static constexpr std::size_t kGoneKept = 64;

  std::optional<std::chrono::nanoseconds> shownAt_;
  std::vector<base::Rect> over_;
  std::deque<Gone> gone_;
  std::optional<std::chrono::nanoseconds> forgottenUntil_;
};

}  // namespace kelvo::platform
