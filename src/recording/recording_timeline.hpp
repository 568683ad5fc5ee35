#pragma once

#include <chrono>
#include <optional>

namespace kelvo {

// The presentation times of a recording: the file starts at its first frame, gaps between
// frames of one capture stay as they are, and a pause collapses to one frame interval (the
// first frame after a resume lands one interval after the last frame before the pause).
// Not thread-safe; the writer keeps it under its own lock.
class RecordingTimeline {
 public:
  using Duration = std::chrono::microseconds;
  static constexpr Duration kFrameInterval{125000};  // 1/8 s

  // The output time of a frame captured at `captured` (the capture clock), relative to the
  // first frame; none when it must be dropped (not later than the last frame written).
  std::optional<Duration> place(Duration captured);
  // The frame placed last was written.
  void written(Duration at) { last_ = at; }
  void resumed() { resumed_ = true; }

  bool started() const { return first_.has_value(); }
  // From the first frame to the last one written; 0 before.
  double recordedSeconds() const;
  // The file's length: one interval past the last frame written.
  double durationSeconds() const;

 private:
  std::optional<Duration> first_;
  std::optional<Duration> last_;
  Duration offset_{0};
  bool resumed_ = false;
};

}  // namespace kelvo
