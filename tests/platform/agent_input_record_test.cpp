// The record of this program's input for agents: the presses and keys it posted, each recognised
// once by the display's time of it.
#include "platform/agent_input_record.hpp"

#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "platform/virtual_clock.hpp"

namespace kelvo::platform {
namespace {

// Events that stamp each press and key press with the next time from `nextTime`, as a display
// would; a key's code is its keysym's low byte.
class StampingEvents final : public InputEvents {
 public:
  std::uint32_t nextTime = 1000;

  bool movePointer(base::Point) override { return true; }
  bool dragPointer(base::Point, Button) override { return true; }
  bool pressButton(base::Point, Button button, std::int64_t, Modifiers) override {
    if (told_) told_(button, nextTime++);
    return true;
  }
  void tellPressTimes(PressTold told) override { told_ = std::move(told); }
  void tellKeyTimes(KeyTold told) override { keyTold_ = std::move(told); }
  bool releaseButton(base::Point, Button, std::int64_t, Modifiers) override { return true; }
  bool scrollWheel(std::int32_t, std::int32_t) override { return true; }
  bool pressKey(std::uint32_t keysym, Modifiers) override {
    if (keyTold_) keyTold_(keysym & 0xffU, nextTime++);
    return true;
  }
  bool releaseKey(std::uint32_t, Modifiers) override { return true; }
  bool typeText(std::string_view text) override {
    for (const char c : text) pressKey(static_cast<unsigned char>(c), 0);
    return true;
  }

 private:
  PressTold told_;
  KeyTold keyTold_;
};

// A key is the program's when it is the very key press it posted, by the display's time of it
// and its code, looked at as often as the window's shortcuts ask and taken once; the owner's
// key a moment later, or another key at that time, is not.
TEST(AgentInputRecordTest, APostedKeyIsRecognisedOnceByItsTimeAndCode) {
  VirtualTime time;
  AgentInputRecord record(time.monotonic());
  StampingEvents inner;
  RecordedInputEvents events(inner, record);
  EXPECT_TRUE(events.pressKey(0xff09, InputEvents::shift));  // Tab: code 0x09 at 1000
  EXPECT_TRUE(events.typeText(" "));                         // Space: code 0x20 at 1001
  EXPECT_FALSE(record.isPostedKey(1002, 0x09, false)) << "the owner's Tab a moment later";
  EXPECT_FALSE(record.isPostedKey(1000, 0x20, false)) << "another key at the Tab's time";
  EXPECT_TRUE(record.isPostedKey(1000, 0x09, false)) << "looked at, not taken";
  EXPECT_TRUE(record.isPostedKey(1000, 0x09, true));
  EXPECT_FALSE(record.isPostedKey(1000, 0x09, true)) << "taken once";
  time.advance(AgentInputRecord::kPressSeenWithin);
  EXPECT_FALSE(record.isPostedKey(1001, 0x20, true)) << "forgotten in time";
}

// A press is the program's when it is the very event the program posted, by the display's time
// of it, taken by a window once and told as posted however often asked; the owner's press at the
// same place, even right after, or of another button at that time, is not.
TEST(AgentInputRecordTest, APostedPressIsRecognisedOnceByItsTime) {
  VirtualTime time;
  AgentInputRecord record(time.monotonic());
  StampingEvents inner;
  RecordedInputEvents events(inner, record);
  using Button = InputEvents::Button;
  struct Case {
    const char* what;
    std::uint32_t received;
    Button button;
    bool posted;
  };
  const Case cases[] = {
      {"the posted press", 1000, Button::left, true},
      {"the owner's press a moment later", 1001, Button::left, false},
      {"another button at its time", 1000, Button::right, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    inner.nextTime = 1000;
    EXPECT_TRUE(events.pressButton({400, 300}, Button::left, 1, 0));
    // Asking whose it is takes nothing; a window taking it leaves it the program's.
    EXPECT_EQ(record.isPostedPress(c.received, c.button), c.posted);
    EXPECT_EQ(record.takePostedPress(c.received, c.button), c.posted);
    EXPECT_FALSE(record.takePostedPress(c.received, c.button)) << "taken once, or never posted";
    EXPECT_EQ(record.isPostedPress(c.received, c.button), c.posted) << "taken, still posted";
    time.advance(AgentInputRecord::kPressSeenWithin);  // the rest goes stale
  }

  // A double click posts two presses: both are the program's.
  inner.nextTime = 2000;
  EXPECT_TRUE(events.pressButton({400, 300}, Button::left, 1, 0));
  EXPECT_TRUE(events.pressButton({400, 300}, Button::left, 2, 0));
  EXPECT_TRUE(record.takePostedPress(2000, Button::left));
  EXPECT_TRUE(record.takePostedPress(2001, Button::left));

  // One that no window of the program received is forgotten in time.
  EXPECT_TRUE(events.pressButton({400, 300}, Button::middle, 1, 0));
  time.advance(AgentInputRecord::kPressSeenWithin);
  EXPECT_FALSE(record.takePostedPress(2002, Button::middle));
}

// A window's press that arrives while a press is being posted waits for that press's time, so
// the program's own press is never taken for the owner's however the threads run.
TEST(AgentInputRecordTest, APressArrivingWhileOneIsPostedWaitsForItsTime) {
  VirtualTime time;
  AgentInputRecord record(time.monotonic());
  std::optional<AgentInputRecord::Posting> posting;
  posting.emplace(record);
  std::thread poster([&] {
    record.notePress(InputEvents::Button::left, 3000);
    posting.reset();
  });
  EXPECT_TRUE(record.takePostedPress(3000, InputEvents::Button::left));
  poster.join();
}

}  // namespace
}  // namespace kelvo::platform
