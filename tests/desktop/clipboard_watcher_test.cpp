// The clipboard watcher on the simulated clipboard and virtual time.

#include "desktop/clipboard_watcher.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "platform/sim/sim_pasteboard.hpp"
#include "platform/virtual_clock.hpp"

namespace kelvo {
namespace {

using namespace std::chrono_literals;

class ClipboardWatcherTest : public ::testing::Test {
 protected:
  ClipboardWatcherTest() { pasteboard.copyFromElsewhere("copied before start"); }

  ClipboardWatcher& watcher() {
    if (!watcher_) {
      watcher_ = std::make_unique<ClipboardWatcher>(
          pasteboard,
          [this] {
            ++lookups;
            if (lookupFails) throw std::runtime_error("no window manager");
            return front;
          },
          time.monotonic(), io.get_executor());
    }
    return *watcher_;
  }

  void advance(platform::Duration by) {
    time.advance(by, [this] {
      io.restart();
      io.poll();
    });
  }

  boost::asio::io_context io;
  platform::VirtualTime time;
  platform::SimPasteboard pasteboard;
  std::optional<std::string> front = "org.example.Editor";
  int lookups = 0;
  bool lookupFails = false;
  std::unique_ptr<ClipboardWatcher> watcher_;
};

TEST_F(ClipboardWatcherTest, NothingCopiedBeforeTheWatcherHasASource) {
  watcher().start();
  advance(5s);
  EXPECT_EQ(watcher().lastSourceBundleId(), std::nullopt);
  EXPECT_EQ(lookups, 0) << "the front application is looked up only after a change";
}

TEST_F(ClipboardWatcherTest, TheSourceIsTheFrontApplicationAtTheNextPoll) {
  watcher().start();
  advance(100ms);
  front = "org.example.Vault";
  pasteboard.copyFromElsewhere("secret");
  advance(399ms);
  EXPECT_EQ(watcher().lastSourceBundleId(), std::nullopt) << "polled before 0.5 s";
  advance(1ms);
  EXPECT_EQ(watcher().lastSourceBundleId(), "org.example.Vault");

  // A copy followed within half a second by a switch goes to the second application.
  pasteboard.copyFromElsewhere("more");
  front = "org.example.Editor";
  advance(500ms);
  EXPECT_EQ(watcher().lastSourceBundleId(), "org.example.Editor");

  // Polls without a change keep the source, even when the front application changes.
  front = "org.example.Vault";
  advance(3s);
  EXPECT_EQ(watcher().lastSourceBundleId(), "org.example.Editor");
  EXPECT_EQ(lookups, 2);
}

TEST_F(ClipboardWatcherTest, ChangesBetweenTwoPollsCountAsOne) {
  watcher().start();
  pasteboard.copyFromElsewhere("one");
  pasteboard.setText("two");
  pasteboard.copyFromElsewhere(std::nullopt);  // an image only
  advance(500ms);
  EXPECT_EQ(lookups, 1);
  EXPECT_EQ(watcher().lastSourceBundleId(), "org.example.Editor");
}

TEST_F(ClipboardWatcherTest, NoFrontApplicationClearsTheSource) {
  watcher().start();
  pasteboard.copyFromElsewhere("one");
  advance(500ms);
  ASSERT_EQ(watcher().lastSourceBundleId(), "org.example.Editor");

  front.reset();
  pasteboard.copyFromElsewhere("two");
  advance(500ms);
  EXPECT_EQ(watcher().lastSourceBundleId(), std::nullopt);

  // A failing look-up counts as no application, and polling goes on.
  front = "org.example.Editor";
  pasteboard.copyFromElsewhere("three");
  advance(500ms);
  ASSERT_EQ(watcher().lastSourceBundleId(), "org.example.Editor");
  lookupFails = true;
  pasteboard.copyFromElsewhere("four");
  advance(500ms);
  EXPECT_EQ(watcher().lastSourceBundleId(), std::nullopt);
  lookupFails = false;
  pasteboard.copyFromElsewhere("five");
  advance(500ms);
  EXPECT_EQ(watcher().lastSourceBundleId(), "org.example.Editor");
}

TEST_F(ClipboardWatcherTest, StartingTwiceLeavesOneTimer) {
  watcher().start();
  advance(300ms);
  watcher().start();
  EXPECT_EQ(time.pendingWaits(), 1u);
  pasteboard.copyFromElsewhere("x");
  advance(200ms);
  EXPECT_EQ(lookups, 0) << "the replaced timer no longer polls";
  advance(300ms);
  EXPECT_EQ(lookups, 1);
  advance(10s);
  EXPECT_EQ(time.pendingWaits(), 1u);
}

TEST_F(ClipboardWatcherTest, StoppedOrDestroyedItNoLongerPolls) {
  EXPECT_FALSE(watcher().running());
  advance(2s);
  EXPECT_EQ(time.pendingWaits(), 0u) << "no timer before start";

  watcher().start();
  watcher().stop();
  EXPECT_FALSE(watcher().running());
  pasteboard.copyFromElsewhere("x");
  advance(2s);
  EXPECT_EQ(lookups, 0);
  EXPECT_EQ(time.pendingWaits(), 0u);

  watcher().start();
  advance(500ms);
  EXPECT_EQ(lookups, 1) << "a restarted watcher compares with the count it last saw";

  watcher_.reset();
  pasteboard.copyFromElsewhere("y");
  advance(2s);  // a tick still queued must not reach the destroyed watcher
  EXPECT_EQ(time.pendingWaits(), 0u);
}

// A clipboard that tells of its changes, as the real desktop's does.
class NotifyingPasteboard final : public platform::Pasteboard {
 public:
  std::int64_t changeCount() override { return count; }
  std::optional<std::string> text() override { return std::nullopt; }
  void setText(std::string_view) override { change(); }
  bool notifyChanges(std::function<void()> notify) override {
    changed = std::move(notify);
    return true;
  }
  void change() {
    ++count;
    if (changed) changed();
  }
  std::int64_t count = 0;
  std::function<void()> changed;
};

// Told of changes, the watcher keeps no timer (an idle program does not wake for it) and takes
// the front application as soon as the notification is handled.
TEST(ClipboardWatcher, AToldChangeIsTakenAtOnceWithoutATimer) {
  boost::asio::io_context io;
  platform::VirtualTime time;
  NotifyingPasteboard pasteboard;
  std::optional<std::string> front = "org.example.Vault";
  ClipboardWatcher watcher(
      pasteboard, [&] { return front; }, time.monotonic(), io.get_executor());
  watcher.start();
  EXPECT_EQ(time.pendingWaits(), 0u);
  pasteboard.change();
  front = "org.example.Editor";  // not yet: the look-up runs after the clipboard's call
  io.poll();
  EXPECT_EQ(watcher.lastSourceBundleId(), "org.example.Editor");

  // A notification still queued when the watcher stops is not taken, nor are later ones.
  front = "org.example.Vault";
  pasteboard.change();
  watcher.stop();
  EXPECT_FALSE(pasteboard.changed);
  pasteboard.change();
  io.restart();
  io.poll();
  EXPECT_EQ(watcher.lastSourceBundleId(), "org.example.Editor");
}

TEST(ClipboardWatcher, NeedsAFrontApplicationSource) {
  boost::asio::io_context io;
  platform::VirtualTime time;
  platform::SimPasteboard pasteboard;
  EXPECT_THROW(ClipboardWatcher(pasteboard, {}, time.monotonic(), io.get_executor()),
               std::invalid_argument);
}

}  // namespace
}  // namespace kelvo
