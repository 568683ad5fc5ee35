#include "platform/agent_input_record.hpp"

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

bool RecordedInputEvents::movePointer(base::Point to) {
  const auto acting = record_.acting();
  return inner_.movePointer(to);
}

bool RecordedInputEvents::dragPointer(base::Point to, Button button) {
  const auto acting = record_.acting();
  return inner_.dragPointer(to, button);
}

bool RecordedInputEvents::pressButton(base::Point at, Button button, std::int64_t clickState,
                                      Modifiers modifiers) {
  const auto acting = record_.acting();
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
