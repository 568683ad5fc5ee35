// The record of this program's input for agents: recent while events are being posted and for a
// moment after, through the events posted through it; and the presses it posted, each recognised
// once where a window of the program receives it.
#include "platform/agent_input_record.hpp"

#include <gtest/gtest.h>

#include "platform/virtual_clock.hpp"

namespace kelvo::platform {
namespace {

// Events that note, as each one is posted, whether the record calls it recent.
class WatchingEvents final : public InputEvents {
 public:
  explicit WatchingEvents(const AgentInputRecord& record) : record_(record) {}
  std::vector<bool> seen;

  bool movePointer(base::Point) override { return note(); }
  bool dragPointer(base::Point, Button) override { return note(); }
  bool pressButton(base::Point, Button, std::int64_t, Modifiers) override { return note(); }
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

// A press received where and how the program posted it is the program's, once; the owner's press
// of another button, at another place, or after the posted one was taken or went stale is not.
TEST(AgentInputRecordTest, APostedPressIsRecognisedOnceWhereItWasPosted) {
  VirtualTime time;
  AgentInputRecord record(time.monotonic());
  WatchingEvents inner(record);
  RecordedInputEvents events(inner, record);
  using Button = InputEvents::Button;
  const base::Point at{400.4, 300};
  struct Case {
    const char* what;
    base::Point received;
    Button button;
    bool posted;
  };
  const Case cases[] = {
      {"where it was posted", {400, 300}, Button::left, true},
      {"rounded by the display", {402, 298}, Button::left, true},
      {"another button there", {400, 300}, Button::right, false},
      {"a little further", {403, 300}, Button::left, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(events.pressButton(at, Button::left, 1, 0));
    EXPECT_EQ(record.takePostedPress(c.received, c.button), c.posted);
    EXPECT_FALSE(record.takePostedPress(c.received, c.button)) << "taken once, or never posted";
    time.advance(AgentInputRecord::kPressSeenWithin);  // the rest goes stale
  }

  // A double click posts two presses: both are the program's.
  EXPECT_TRUE(events.pressButton(at, Button::left, 1, 0));
  EXPECT_TRUE(events.pressButton(at, Button::left, 2, 0));
  EXPECT_TRUE(record.takePostedPress(at, Button::left));
  EXPECT_TRUE(record.takePostedPress(at, Button::left));
  EXPECT_FALSE(record.takePostedPress(at, Button::left));

  // One that no window of the program received is forgotten in time.
  EXPECT_TRUE(events.pressButton(at, Button::middle, 1, 0));
  time.advance(AgentInputRecord::kPressSeenWithin - std::chrono::milliseconds(1));
  EXPECT_TRUE(events.pressButton({10, 10}, Button::middle, 1, 0));
  time.advance(std::chrono::milliseconds(1));
  EXPECT_FALSE(record.takePostedPress(at, Button::middle));
  EXPECT_TRUE(record.takePostedPress({10, 10}, Button::middle)) << "the later one is still kept";
}

}  // namespace
}  // namespace kelvo::platform
