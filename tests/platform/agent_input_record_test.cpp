// The record of this program's input for agents: recent while events are being posted and for a
// moment after, through the events posted through it.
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

}  // namespace
}  // namespace kelvo::platform
