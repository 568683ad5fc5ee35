#include "recording/recording_timeline.hpp"

namespace kelvo {

std::optional<RecordingTimeline::Duration> RecordingTimeline::place(Duration captured) {
  if (!first_) {
    first_ = captured;
  } else if (resumed_ && last_) {
    // last_ is relative to the first frame; the shift makes this frame land one interval later.
    offset_ = (captured - *first_ - *last_) - kFrameInterval;
    resumed_ = false;
  }
  const Duration at = captured - *first_ - offset_;
  if (last_ && at <= *last_) return std::nullopt;
  return at;
}

double RecordingTimeline::recordedSeconds() const {
  if (!first_ || !last_) return 0;
  return std::chrono::duration<double>(*last_).count();
}

double RecordingTimeline::durationSeconds() const {
  if (!last_) return 0;
  return std::chrono::duration<double>(*last_ + kFrameInterval).count();
}

}  // namespace kelvo
