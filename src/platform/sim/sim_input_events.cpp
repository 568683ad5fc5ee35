#include "platform/sim/sim_input_events.hpp"

#include "base/text.hpp"

namespace kelvo::platform {

bool SimInputEvents::record(Event event) {
  std::lock_guard lock(mutex_);
  if (remaining_ == 0) return false;
  if (remaining_ != std::numeric_limits<std::size_t>::max()) --remaining_;
  switch (event.kind) {
    case Kind::move:
    case Kind::drag:
    case Kind::press:
    case Kind::release:
      pointer_.moveTo({event.at.x, event.at.y});
      break;
    default:
      break;
  }
  events_.push_back(std::move(event));
  return true;
}

bool SimInputEvents::movePointer(base::Point to) {
  return record({.kind = Kind::move, .at = to});
}

bool SimInputEvents::dragPointer(base::Point to, Button button) {
  return record({.kind = Kind::drag, .at = to, .button = button});
}

bool SimInputEvents::pressButton(base::Point at, Button button, std::int64_t clickState,
                                 Modifiers modifiers) {
  return record({.kind = Kind::press,
                 .at = at,
                 .button = button,
                 .clickState = clickState,
                 .modifiers = modifiers});
}

bool SimInputEvents::releaseButton(base::Point at, Button button, std::int64_t clickState,
                                   Modifiers modifiers) {
  return record({.kind = Kind::release,
                 .at = at,
                 .button = button,
                 .clickState = clickState,
                 .modifiers = modifiers});
}

bool SimInputEvents::scrollWheel(std::int32_t dy, std::int32_t dx) {
  return record({.kind = Kind::scroll, .dy = dy, .dx = dx});
}

bool SimInputEvents::pressKey(std::uint32_t keysym, Modifiers modifiers) {
  return record({.kind = Kind::keyDown, .modifiers = modifiers, .keysym = keysym});
}

bool SimInputEvents::releaseKey(std::uint32_t keysym, Modifiers modifiers) {
  return record({.kind = Kind::keyUp, .modifiers = modifiers, .keysym = keysym});
}

bool SimInputEvents::typeText(std::string_view text) {
  return record({.kind = Kind::text, .text = base::validUtf8(text)});
}

std::vector<SimInputEvents::Event> SimInputEvents::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

void SimInputEvents::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

void SimInputEvents::failAfter(std::size_t count) {
  std::lock_guard lock(mutex_);
  remaining_ = count;
}

}  // namespace kelvo::platform
