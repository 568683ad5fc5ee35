#include "recording/recording_timeline.hpp"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

using namespace std::chrono_literals;
using D = RecordingTimeline::Duration;

// Places and writes a frame captured at `ms` milliseconds; -1 for a dropped one.
long long frame(RecordingTimeline& timeline, long long ms) {
  const auto at = timeline.place(std::chrono::milliseconds(ms));
  if (!at) return -1;
  timeline.written(*at);
  return std::chrono::duration_cast<std::chrono::milliseconds>(*at).count();
}

TEST(RecordingTimelineTest, StartsAtTheFirstFrameAndKeepsGapsWithinACapture) {
  RecordingTimeline timeline;
  EXPECT_EQ(timeline.recordedSeconds(), 0);
  EXPECT_EQ(frame(timeline, 5000), 0);
  EXPECT_EQ(frame(timeline, 5125), 125);
  EXPECT_EQ(frame(timeline, 7000), 2000);
  EXPECT_DOUBLE_EQ(timeline.recordedSeconds(), 2.0);
  EXPECT_DOUBLE_EQ(timeline.durationSeconds(), 2.125);
}

TEST(RecordingTimelineTest, APauseCollapsesToOneFrameInterval) {
  RecordingTimeline timeline;
  frame(timeline, 0);
  frame(timeline, 1000);
  timeline.resumed();
  EXPECT_EQ(frame(timeline, 61000), 1125);
  EXPECT_EQ(frame(timeline, 61500), 1625);
  timeline.resumed();
  EXPECT_EQ(frame(timeline, 100000), 1750);
  EXPECT_DOUBLE_EQ(timeline.recordedSeconds(), 1.75);
}

TEST(RecordingTimelineTest, AResumeBeforeTheFirstFrameShiftsTheSecondFrame) {
  RecordingTimeline timeline;
  timeline.resumed();
  EXPECT_EQ(frame(timeline, 3000), 0);
  EXPECT_EQ(frame(timeline, 9000), 125);
}

TEST(RecordingTimelineTest, FramesNotLaterThanTheLastAreDroppedAndASingleFrameLastsOneInterval) {
  RecordingTimeline timeline;
  EXPECT_EQ(frame(timeline, 1000), 0);
  EXPECT_DOUBLE_EQ(timeline.durationSeconds(), 0.125);
  EXPECT_EQ(frame(timeline, 1000), -1);
  EXPECT_EQ(frame(timeline, 999), -1);
}

}  // namespace
}  // namespace kelvo
