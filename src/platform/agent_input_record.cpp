#include "platform/agent_input_record.hpp"

#include <algorithm>
#include <utility>

namespace kelvo::platform {

AgentInputRecord::Acting::Acting(AgentInputRecord& record) : record_(&record) {
  record_->begin();
}

AgentInputRecord::Acting::~Acting() {
  if (record_ != nullptr) record_->end();
}

AgentInputRecord::Acting::Acting(Acting&& other) noexcept
    : record_(std::exchange(other.record_, nullptr)) {}

void AgentInputRecord::begin() {
  std::lock_guard lock(mutex_);
  ++underWay_;
}

void AgentInputRecord::end() {
  std::lock_guard lock(mutex_);
  --underWay_;
  lastEnded_ = monotonic_.now();
}

bool AgentInputRecord::isRecent() const {
  std::lock_guard lock(mutex_);
  if (underWay_ > 0) return true;
  return lastEnded_ && monotonic_.now() - *lastEnded_ < kSettle;
}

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

void AgentInputRecord::notePress(InputEvents::Button button, std::uint32_t time) {
  std::lock_guard lock(mutex_);
  forgetOldPresses();
  if (presses_.size() >= kMaxPostedPresses) presses_.pop_front();
  presses_.push_back({time, button, monotonic_.now()});
}

bool AgentInputRecord::takePostedPress(std::uint32_t time, InputEvents::Button button) {
  std::unique_lock lock(mutex_);
  PostedPress* found = postedPress(lock, time, button);
  if (found == nullptr || found->taken) return false;
  found->taken = true;
  return true;
}

bool AgentInputRecord::isPostedPress(std::uint32_t time, InputEvents::Button button) const {
  std::unique_lock lock(mutex_);
  return postedPress(lock, time, button) != nullptr;
}

AgentInputRecord::PostedPress* AgentInputRecord::postedPress(std::unique_lock<std::mutex>& lock,
                                                             std::uint32_t time,
                                                             InputEvents::Button button) const {
  posted_.wait_for(lock, kPressTimeWait, [this] { return posting_ == 0; });
  forgetOldPresses();
  const auto found = std::find_if(presses_.begin(), presses_.end(), [&](const PostedPress& p) {
    return p.time == time && p.button == button;
  });
  return found != presses_.end() ? &*found : nullptr;
}

void AgentInputRecord::forgetOldPresses() const {
  const Duration now = monotonic_.now();
  while (!presses_.empty() && now - presses_.front().noted >= kPressSeenWithin) {
    presses_.pop_front();
  }
}

bool RecordedInputEvents::movePointer(base::Point to) {
  const auto acting = record_.acting();
  return inner_.movePointer(to);
}

bool RecordedInputEvents::dragPointer(base::Point to, Button button) {
  const auto acting = record_.acting();
  return inner_.dragPointer(to, button);
}

RecordedInputEvents::RecordedInputEvents(InputEvents& inner, AgentInputRecord& record)
    : inner_(inner), record_(record) {
  inner_.tellPressTimes(
      [&record](Button button, std::uint32_t time) { record.notePress(button, time); });
}

RecordedInputEvents::~RecordedInputEvents() {
  inner_.tellPressTimes(nullptr);
}

bool RecordedInputEvents::pressButton(base::Point at, Button button, std::int64_t clickState,
                                      Modifiers modifiers) {
  const auto acting = record_.acting();
  // Marked first: the press may reach a window before its time is told.
  const AgentInputRecord::Posting posting(record_);
  return inner_.pressButton(at, button, clickState, modifiers);
}

bool RecordedInputEvents::releaseButton(base::Point at, Button button, std::int64_t clickState,
                                        Modifiers modifiers) {
  const auto acting = record_.acting();
  return inner_.releaseButton(at, button, clickState, modifiers);
}

bool RecordedInputEvents::scrollWheel(std::int32_t dy, std::int32_t dx) {
  const auto acting = record_.acting();
  return inner_.scrollWheel(dy, dx);
}

bool RecordedInputEvents::pressKey(std::uint32_t keysym, Modifiers modifiers) {
  const auto acting = record_.acting();
  return inner_.pressKey(keysym, modifiers);
}

bool RecordedInputEvents::releaseKey(std::uint32_t keysym, Modifiers modifiers) {
  const auto acting = record_.acting();
  return inner_.releaseKey(keysym, modifiers);
}

bool RecordedInputEvents::typeText(std::string_view text) {
  const auto acting = record_.acting();
  return inner_.typeText(text);
}

}  // namespace kelvo::platform
