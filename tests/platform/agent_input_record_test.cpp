// The record of this program's input for agents: recent while events are being posted and for a
// moment after, through the events posted through it; and the presses it posted, each recognised
// once by the display's time of it.
#include "platform/agent_input_record.hpp"

#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "platform/virtual_clock.hpp"

namespace kelvo::platform {
namespace {

// Events that note, as each one is posted, whether the record calls it recent; each press is
// stamped with the next time from `nextTime`, as a display would.
class WatchingEvents final : public InputEvents {
 public:
  explicit WatchingEvents(const AgentInputRecord& record) : record_(record) {}
  std::vector<bool> seen;
  std::uint32_t nextTime = 1000;

  bool movePointer(base::Point) override { return note(); }
  bool dragPointer(base::Point, Button) override { return note(); }
  bool pressButton(base::Point, Button button, std::int64_t, Modifiers) override {
    if (told_) told_(button, nextTime++);
    return note();
  }
  void tellPressTimes(PressTold told) override { told_ = std::move(told); }
  bool releaseButton(base::Point, Button, std::int64_t, Modifiers) override { return note(); }
  bool scrollWheel(std::int32_t, std::int32_t) override { return note(); }
  bool pressKey(std::uint32_t, Modifiers) override { return note(); }
  bool releaseKey(std::uint32_t, Modifiers) override { return note(); }
  bool typeText(std::string_view) override { return note(); }

 private:
  bool note() {
    seen.push_back(record_.isRecent());
    return true;
  }
  const AgentInputRecord& record_;
  PressTold told_;
};

TEST(AgentInputRecordTest, RecentWhileEventsArePostedAndForAMomentAfter) {
  VirtualTime time;
  AgentInputRecord record(time.monotonic());
  WatchingEvents inner(record);
  RecordedInputEvents events(inner, record);
  EXPECT_FALSE(record.isRecent()) << "nothing posted yet";

  EXPECT_TRUE(events.pressKey(0xff09, InputEvents::alt | InputEvents::shift));
  EXPECT_TRUE(events.releaseKey(0xff09, InputEvents::alt | InputEvents::shift));
  EXPECT_TRUE(events.typeText("x"));
  EXPECT_TRUE(events.pressButton({1, 2}, InputEvents::Button::left, 1, 0));
  EXPECT_EQ(inner.seen, std::vector<bool>(4, true)) << "an event being posted counts";

  time.advance(AgentInputRecord::kSettle - std::chrono::milliseconds(1));
  EXPECT_TRUE(record.isRecent());
  time.advance(std::chrono::milliseconds(1));
  EXPECT_FALSE(record.isRecent());

  // An act under way counts however long it lasts; nested ones end with the outer one.
  {
    const auto outer = record.acting();
    { const auto nested = record.acting(); }
    time.advance(AgentInputRecord::kSettle * 3);
    EXPECT_TRUE(record.isRecent());
  }
  time.advance(AgentInputRecord::kSettle);
  EXPECT_FALSE(record.isRecent());
}

// A press is the program's when it is the very event the program posted, by the display's time
// of it, taken by a window once and told as posted however often asked; the owner's press at the
// same place, even right after, or of another button at that time, is not.
TEST(AgentInputRecordTest, APostedPressIsRecognisedOnceByItsTime) {
  VirtualTime time;
  AgentInputRecord record(time.monotonic());
  WatchingEvents inner(record);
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
