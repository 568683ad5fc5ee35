#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "platform/input_events.hpp"
#include "platform/sim/sim_pointer.hpp"

namespace kelvo::platform {

// The simulated event tap: records every event in the order it was posted, so tests read back
// exactly what a driver sent. Pointer events also move the simulated pointer.
class SimInputEvents final : public InputEvents {
 public:
  enum class Kind { move, drag, press, release, scroll, keyDown, keyUp, text };

  struct Event {
    Kind kind = Kind::move;
    base::Point at{};              // move, drag, press, release
    Button button = Button::left;  // drag, press, release
    std::int64_t clickState = 0;   // press, release
    Modifiers modifiers = 0;       // press, release, keyDown, keyUp
    std::int32_t dy = 0;           // scroll
    std::int32_t dx = 0;           // scroll
    std::uint32_t keysym = 0;      // keyDown, keyUp
    std::string text{};            // text
    friend bool operator==(const Event&, const Event&) = default;
  };

  explicit SimInputEvents(SimPointer& pointer) : pointer_(pointer) {}

  bool movePointer(base::Point to) override;
  bool dragPointer(base::Point to, Button button) override;
  bool pressButton(base::Point at, Button button, std::int64_t clickState,
                   Modifiers modifiers) override;
  bool releaseButton(base::Point at, Button button, std::int64_t clickState,
                     Modifiers modifiers) override;
  bool scrollWheel(std::int32_t dy, std::int32_t dx) override;
  bool pressKey(std::uint32_t keysym, Modifiers modifiers) override;
  bool releaseKey(std::uint32_t keysym, Modifiers modifiers) override;
  bool typeText(std::string_view text) override;

  // Every event posted so far, oldest first.
  std::vector<Event> events() const;
  void clear();
  // Posting fails (returns false, records nothing) once `count` more events have been posted,
  // as when the display goes away.
  void failAfter(std::size_t count);

 private:
  bool record(Event event);

  SimPointer& pointer_;
  mutable std::mutex mutex_;
  std::vector<Event> events_;
  std::size_t remaining_ = std::numeric_limits<std::size_t>::max();
};

}  // namespace kelvo::platform
