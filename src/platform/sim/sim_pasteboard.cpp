#include "platform/sim/sim_pasteboard.hpp"

#include <utility>

namespace kelvo::platform {

std::int64_t SimPasteboard::changeCount() {
  std::lock_guard lock(mutex_);
  return changeCount_;
}

std::optional<std::string> SimPasteboard::text() {
  std::lock_guard lock(mutex_);
  return text_;
}

void SimPasteboard::setText(std::string_view text) {
  std::lock_guard lock(mutex_);
  // Clearing and writing are two changes, as on a real clipboard.
  changeCount_ += 2;
  text_ = std::string(text);
  writes_.emplace_back(text);
}

void SimPasteboard::copyFromElsewhere(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  ++changeCount_;
  text_ = std::move(text);
}

std::vector<std::string> SimPasteboard::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

}  // namespace kelvo::platform
