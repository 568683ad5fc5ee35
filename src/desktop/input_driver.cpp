#include "desktop/input_driver.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>

#include "base/text.hpp"
#include "desktop/key_codes.hpp"
#include "desktop/press_guard.hpp"
#include "platform/hop.hpp"

namespace kelvo {

namespace {

using platform::InputEvents;

InputEvents::Point eventPoint(InputDriving::Point p) {
  return {p.x, p.y};
}

InputEvents::Button eventButton(InputAction::MouseButton button) {
  switch (button) {
    case InputAction::MouseButton::right:
      return InputEvents::Button::right;
    case InputAction::MouseButton::middle:
      return InputEvents::Button::middle;
    case InputAction::MouseButton::left:
      break;
  }
  return InputEvents::Button::left;
}

// "cmd" is the primary shortcut modifier, Control here; "fn" has no key of its own to hold.
InputEvents::Modifiers modifierFlag(InputAction::Modifier modifier) {
  switch (modifier) {
    case InputAction::Modifier::cmd:
    case InputAction::Modifier::ctrl:
      return InputEvents::control;
    case InputAction::Modifier::shift:
      return InputEvents::shift;
    case InputAction::Modifier::alt:
      return InputEvents::alt;
    case InputAction::Modifier::fn:
      break;
  }
  return 0;
}

// Runs `between` unless it is empty or the awaiting task was cancelled (a cancelled drag hurries
// to its end and must not be stopped half way by a check).
platform::Task<void> check(const InputDriving::StepCheck& between,
                           std::optional<InputDriving::Point> next) {
  auto state = co_await boost::asio::this_coro::cancellation_state;
  if (!between || state.cancelled() != boost::asio::cancellation_type::none) co_return;
  co_await between(next);
}

// Sleeps on `timer` unless the awaiting task was cancelled; a cancelled task goes on at once.
platform::Task<void> pause(platform::Timer& timer, std::int64_t ms) {
  auto state = co_await boost::asio::this_coro::cancellation_state;
  if (state.cancelled() != boost::asio::cancellation_type::none) co_return;
  co_await platform::sleepFor(timer, platform::milliseconds(ms));
}

}  // namespace

InputDriver::InputDriver(platform::InputEvents& events, platform::Pointer& pointer,
                         platform::Clock& monotonic, platform::Executor executor,
                         const PressGuard* guard)
    : events_(events),
      pointer_(pointer),
      monotonic_(monotonic),
      executor_(std::move(executor)),
      guard_(guard) {}

InputDriver::~InputDriver() {
  std::lock_guard lock(holds_->mutex);
  holds_->gone = true;
  letGo([](const Holder&) { return true; });
}

void InputDriver::postAt(Point at, const std::function<void()>& post) const {
  if (guard_ == nullptr) {
    post();
    return;
  }
  guard_->postAt(eventPoint(at), post);
}

void InputDriver::postKeys(const std::function<void()>& post) const {
  if (guard_ == nullptr) {
    post();
    return;
  }
  guard_->postKeys(post);
}

void InputDriver::move(Point to) {
  postAt(to, [&] { events_.movePointer(eventPoint(to)); });
}

void InputDriver::click(Point at, MouseButton button, std::int64_t count,
                        std::vector<Modifier> modifiers) {
  InputEvents::Modifiers flags = 0;
  for (Modifier m : modifiers) flags |= modifierFlag(m);
  const std::int64_t n = std::clamp<std::int64_t>(count, 1, kMaxClickCount);
  // One hold for the whole burst: every press of it lands where the check looked.
  postAt(at, [&] {
    for (std::int64_t i = 1; i <= n; ++i) {
      if (!events_.pressButton(eventPoint(at), eventButton(button), i, flags)) return;
      if (!events_.releaseButton(eventPoint(at), eventButton(button), i, flags)) return;
    }
  });
  forget(button);
}

void InputDriver::mouseDown(Point at, MouseButton button, const Holder& holder) {
  // Under the lock: a release that runs now either sees this button or comes after it is down.
  std::lock_guard lock(holds_->mutex);
  bool down = false;
  postAt(at, [&] { down = events_.pressButton(eventPoint(at), eventButton(button), 1, 0); });
  if (!down) return;
  auto& buttons = holds_->buttons;
  std::erase_if(buttons, [&](const HeldButton& held) { return held.button == button; });
  buttons.push_back({button, at, holder});
}

void InputDriver::mouseUp(Point at, MouseButton button) {
  postAt(at, [&] { events_.releaseButton(eventPoint(at), eventButton(button), 1, 0); });
  forget(button);
}

void InputDriver::forget(MouseButton button) {
  std::lock_guard lock(holds_->mutex);
  std::erase_if(holds_->buttons, [&](const HeldButton& held) { return held.button == button; });
}

void InputDriver::letGo(const std::function<bool(const Holder&)>& whose) {
  auto& buttons = holds_->buttons;
  if (buttons.empty()) return;
  // Where the pointer is now: the owner's hand may have moved it since the press, and a release
  // elsewhere would move it back.
  const auto location = pointer_.location();
  for (auto held = buttons.begin(); held != buttons.end();) {
    if (!whose(held->holder)) {
      ++held;
      continue;
    }
    const Point at = location ? Point{location->x, location->y} : held->at;
    events_.releaseButton(eventPoint(at), eventButton(held->button), 1, 0);
    held = buttons.erase(held);
  }
}

void InputDriver::releaseHeld() {
  std::lock_guard lock(holds_->mutex);
  letGo([](const Holder&) { return true; });
}

void InputDriver::releaseHeldFor(const std::string& connectionId) {
  std::lock_guard lock(holds_->mutex);
  letGo([&](const Holder& holder) { return holder == connectionId; });
}

void InputDriver::releaseHeldSoon(std::optional<std::string> connectionId) {
  boost::asio::post(executor_, [this, holds = holds_, connectionId = std::move(connectionId)] {
    std::lock_guard lock(holds->mutex);
    // Gone: the destructor let go of everything. Not gone: the destructor waits for the lock.
    if (holds->gone) return;
    letGo([&](const Holder& holder) { return !connectionId || holder == connectionId; });
  });
}

InputDriver::DragPacing InputDriver::dragPacing(std::int64_t durationMs) {
  std::int64_t steps = 2;
  if (durationMs >= 960) {
    steps = 60;
  } else if (durationMs >= 32) {
    steps = durationMs / 16;
  }
  return {steps, std::max<std::int64_t>(durationMs / steps, 1)};
}

platform::Task<void> InputDriver::drag(Point from, Point to, MouseButton button,
                                       std::int64_t durationMs, StepCheck between) {
  auto body = [this, from, to, button, durationMs,
               between = std::move(between)]() -> platform::Task<void> {
    // A cancelled caller must still get its button released: no await here throws for it.
    co_await boost::asio::this_coro::throw_if_cancelled(false);
    const auto b = eventButton(button);
    // Refused here, nothing is down yet and the refusal reaches the caller.
    postAt(from, [&] { events_.pressButton(eventPoint(from), b, 1, 0); });
    const DragPacing pacing = dragPacing(durationMs);
    platform::Timer timer(monotonic_, executor_);
    Point at = from;
    std::exception_ptr stopped;
    for (std::int64_t i = 1; i <= pacing.steps; ++i) {
      Point p = to;
      if (i < pacing.steps) {
        const double f = static_cast<double>(i) / static_cast<double>(pacing.steps);
        p = {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f};
      }
      if (i > 1) {
        try {
          co_await check(between, p);
        } catch (...) {
          stopped = std::current_exception();
        }
        if (stopped) break;
      }
      events_.dragPointer(eventPoint(p), b);
      at = p;
      co_await pause(timer, pacing.pauseMs);
    }
    events_.releaseButton(eventPoint(at), b, 1, 0);
    forget(button);
    if (stopped) std::rethrow_exception(stopped);
  };
  co_await platform::runOn(executor_, std::move(body));
}

std::int32_t InputDriver::wheelAmount(double pixels) {
  if (std::isnan(pixels)) return 0;
  constexpr auto lo = std::numeric_limits<std::int32_t>::min();
  constexpr auto hi = std::numeric_limits<std::int32_t>::max();
  if (pixels <= static_cast<double>(lo)) return lo;
  if (pixels >= static_cast<double>(hi)) return hi;
  return static_cast<std::int32_t>(pixels);  // truncates toward zero
}

void InputDriver::scroll(Point at, double dx, double dy) {
  postAt(at, [&] {
    events_.movePointer(eventPoint(at));
    events_.scrollWheel(wheelAmount(dy), wheelAmount(dx));
  });
}

platform::Task<void> InputDriver::type(std::string text, StepCheck between) {
  auto body = [this, text = std::move(text),
               between = std::move(between)]() -> platform::Task<void> {
    co_await boost::asio::this_coro::throw_if_cancelled(false);
    platform::Timer timer(monotonic_, executor_);
    bool first = true;
    for (const std::string& chunk : base::graphemeChunks(text, kTypeChunk)) {
      if (!first) co_await check(between, std::nullopt);
      first = false;
      bool typed = false;
      postKeys([&] { typed = events_.typeText(chunk); });
      if (!typed) co_return;
      co_await pause(timer, kTypePauseMs);
    }
  };
  co_await platform::runOn(executor_, std::move(body));
}

void InputDriver::pressKeys(std::vector<std::string> names) {
  const KeyCodes::Chord chord = KeyCodes::chord(names);
  if (!chord.key) return;
  InputEvents::Modifiers flags = 0;
  if (chord.control) flags |= InputEvents::control;
  if (chord.alt) flags |= InputEvents::alt;
  if (chord.shift) flags |= InputEvents::shift;
  postKeys([&] {
    if (events_.pressKey(*chord.key, flags)) events_.releaseKey(*chord.key, flags);
  });
}

InputDriving::Point InputDriver::cursorPosition() {
  const auto location = pointer_.location();
  if (!location) return {};
  return {location->x, location->y};
}

}  // namespace kelvo
