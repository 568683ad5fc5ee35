#include "platform/agent_input_record.hpp"

#include <algorithm>
#include <utility>

namespace kelvo::platform {

AgentInputRecord::Posting::Posting(AgentInputRecord& record) : record_(record) {
  std::lock_guard lock(record_.mutex_);
  ++record_.posting_;
}

AgentInputRecord::Posting::~Posting() {
  {
    std::lock_guard lock(record_.mutex_);
    --record_.posting_;
  }
  record_.posted_.notify_all();
}

void AgentInputRecord::note(PostedPress press) {
  std::lock_guard lock(mutex_);
  forgetOldPresses();
  if (presses_.size() >= kMaxPostedPresses) presses_.pop_front();
  press.noted = monotonic_.now();
  presses_.push_back(press);
}

void AgentInputRecord::notePress(InputEvents::Button button, std::uint32_t time) {
  note({.key = false, .time = time, .what = static_cast<std::uint32_t>(button)});
}

void AgentInputRecord::noteKey(std::uint32_t keycode, std::uint32_t time) {
  note({.key = true, .time = time, .what = keycode});
}

AgentInputRecord::PostedPress* AgentInputRecord::posted(std::unique_lock<std::mutex>& lock,
                                                        const PostedPress& wanted) const {
  posted_.wait_for(lock, kPressTimeWait, [this] { return posting_ == 0; });
  forgetOldPresses();
  const auto found = std::find_if(presses_.begin(), presses_.end(), [&](const PostedPress& p) {
    return p.key == wanted.key && p.time == wanted.time && p.what == wanted.what;
  });
  return found != presses_.end() ? &*found : nullptr;
}

bool AgentInputRecord::claim(const PostedPress& wanted, bool take) {
  std::unique_lock lock(mutex_);
  PostedPress* found = posted(lock, wanted);
  if (found == nullptr || found->taken) return false;
  if (take) found->taken = true;
  return true;
}

bool AgentInputRecord::takePostedPress(std::uint32_t time, InputEvents::Button button) {
  return claim({.key = false, .time = time, .what = static_cast<std::uint32_t>(button)}, true);
}

bool AgentInputRecord::isPostedPress(std::uint32_t time, InputEvents::Button button) const {
  std::unique_lock lock(mutex_);
  return posted(lock, {.key = false, .time = time, .what = static_cast<std::uint32_t>(button)}) !=
         nullptr;
}

bool AgentInputRecord::isPostedKey(std::uint32_t time, std::uint32_t keycode, bool take) {
  return claim({.key = true, .time = time, .what = keycode}, take);
}

void AgentInputRecord::forgetOldPresses() const {
  const Duration now = monotonic_.now();
  while (!presses_.empty() && now - presses_.front().noted >= kPressSeenWithin) {
    presses_.pop_front();
  }
}

bool RecordedInputEvents::movePointer(base::Point to) {
  return inner_.movePointer(to);
}

bool RecordedInputEvents::dragPointer(base::Point to, Button button) {
  return inner_.dragPointer(to, button);
}

RecordedInputEvents::RecordedInputEvents(InputEvents& inner, AgentInputRecord& record)
    : inner_(inner), record_(record) {
  inner_.tellPressTimes(
      [&record](Button button, std::uint32_t time) { record.notePress(button, time); });
  inner_.tellKeyTimes(
      [&record](std::uint32_t keycode, std::uint32_t time) { record.noteKey(keycode, time); });
}

RecordedInputEvents::~RecordedInputEvents() {
  inner_.tellPressTimes(nullptr);
  inner_.tellKeyTimes(nullptr);
}

bool RecordedInputEvents::pressButton(base::Point at, Button button, std::int64_t clickState,
                                      Modifiers modifiers) {
  // Marked first: the press may reach a window before its time is told.
  const AgentInputRecord::Posting posting(record_);
  return inner_.pressButton(at, button, clickState, modifiers);
}

bool RecordedInputEvents::releaseButton(base::Point at, Button button, std::int64_t clickState,
                                        Modifiers modifiers) {
  return inner_.releaseButton(at, button, clickState, modifiers);
}

bool RecordedInputEvents::scrollWheel(std::int32_t dy, std::int32_t dx) {
  return inner_.scrollWheel(dy, dx);
}

bool RecordedInputEvents::pressKey(std::uint32_t keysym, Modifiers modifiers) {
  // Marked first: a key may reach a window before its time is told.
  const AgentInputRecord::Posting posting(record_);
  return inner_.pressKey(keysym, modifiers);
}

bool RecordedInputEvents::releaseKey(std::uint32_t keysym, Modifiers modifiers) {
  return inner_.releaseKey(keysym, modifiers);
}

bool RecordedInputEvents::typeText(std::string_view text) {
  // Marked first: a key may reach a window before its time is told.
  const AgentInputRecord::Posting posting(record_);
  return inner_.typeText(text);
}

}  // namespace kelvo::platform
