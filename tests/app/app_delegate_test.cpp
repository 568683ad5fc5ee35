#include "app/app_delegate.hpp"

#include "app/router_state_adapter.hpp"
#include "protocol/queue_offer_inbox.hpp"
#include "runtime_fixture.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;

TEST(AppDelegateLinkToken, OnlyKelvoLinkAddressesWithATokenItem) {
  struct Case {
    const char* url;
    std::optional<std::string> token;
  };
  const Case cases[] = {
      {"kelvo://link?token=abc", "abc"},
      {"kelvo://link?token=", ""},
      {"kelvo://link?token=first&token=second", "first"},
      {"kelvo://link?other=1&token=a%2Bb+c", "a+b+c"},
      {"kelvo://link?token", std::nullopt},
      {"kelvo://link?other=1", std::nullopt},
      {"kelvo://link", std::nullopt},
      // An empty query: the URL library's parameter walk must not be started on it.
      {"kelvo://link?", std::nullopt},
      {"kelvo://link?#oken=n/", std::nullopt},
      {"KELVO://link?token=abc", std::nullopt},
      {"kelvo://LINK?token=abc", std::nullopt},
      {"kelvo://other?token=abc", std::nullopt},
      {"kelvo:link?token=abc", std::nullopt},
      {"https://link?token=abc", std::nullopt},
      {"not a url", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(AppDelegate::linkToken(c.url), c.token) << c.url;
}

TEST_F(RuntimeTest, StartSequenceWiresEverythingOnceAndHandsTheLastEarlyLinkOver) {
  auto& app = makeDelegate();
  app.open({"kelvo://link?token=first", "https://elsewhere", "kelvo://link?token=second"});
  app.applicationDidFinishLaunching();
  // The start runs in a later turn of the main thread.
  EXPECT_FALSE(app.started());
  EXPECT_EQ(app.pendingLinkToken(), "second");
  io.poll();
  ASSERT_TRUE(app.started());
  EXPECT_TRUE(runtime->started());
  EXPECT_TRUE(clipboard->running());
  EXPECT_TRUE(app.hotKeyRegistered());
  EXPECT_TRUE(QueueOfferInbox::handler());
  EXPECT_TRUE(state.gateway().is(GatewayConnectionState::Case::notLinked));
  EXPECT_FALSE(app.pendingLinkToken());
  EXPECT_EQ(links, std::vector<std::string>{"second"});

  // After the start a link begins at once, even beside another; of addresses handed over
  // together only the last begins, since each would replace the one before.
  app.open({"kelvo://link?token=third"});
  std::vector<std::string> many(1000, "kelvo://link?token=dropped");
  many.insert(many.end(), {"kelvo://link?token=last", "https://elsewhere", "kelvo://link?"});
  app.open(many);
  app.open({"https://elsewhere"});
  EXPECT_EQ(links, (std::vector<std::string>{"second", "third", "last"}));

  app.startAgent();  // once only
  EXPECT_EQ(recorder.configured, 1);
}

// The key pauses the request checks where it is received, before the main thread runs; the
// state follows there, once per press.
TEST_F(RuntimeTest, HotKeyPausesTheChecksAtOnceAndTheStateOncePerPress) {
  auto& app = makeDelegate();
  app.startAgent();
  RouterStateAdapter checks(state, time.wall());
  const auto paused = [&] { return checks.admission(std::nullopt, std::nullopt).paused; };
  std::vector<bool> changes;
  auto connection = state.signals().paused.connect([&](bool p) { changes.push_back(p); });
  backend.pauseHotKey().press();
  EXPECT_TRUE(paused());
  EXPECT_TRUE(changes.empty());
  io.poll();
  backend.pauseHotKey().press();
  EXPECT_FALSE(paused());
  io.poll();
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

TEST_F(RuntimeTest, QuitWaitsForAnOpenRecording) {
  auto& app = makeDelegate();
  EXPECT_EQ(app.applicationShouldTerminate(), AppDelegate::TerminateReply::now);
  EXPECT_TRUE(recorder.finishes.empty());

  recorder.openFile = true;
  EXPECT_EQ(app.applicationShouldTerminate(), AppDelegate::TerminateReply::later);
  EXPECT_TRUE(terminateReplies.empty());
  io.poll();
  EXPECT_EQ(recorder.finishes, std::vector<bool>{true});
  EXPECT_EQ(terminateReplies, std::vector<bool>{true});
  EXPECT_FALSE(app.recordingUnfinished());
  time.advance(AppDelegate::kRecordingQuitWait, [&] { io.poll(); });
  EXPECT_EQ(terminateReplies, std::vector<bool>{true}) << "answered once";
}

// A close that stalls (a full or hung disk) holds the quit for at most the limit, and a second
// request ends the wait at once; either way the quit is answered once.
TEST_F(RuntimeTest, AStalledRecordingHoldsTheQuitOnlySoLong) {
  const auto poll = [&] {
    io.restart();  // a poll that ran out of work stopped it
    io.poll();
  };
  const auto settleFor = [&](platform::Duration by) { time.advance(by, poll); };
  for (const bool askAgain : {false, true}) {
    SCOPED_TRACE(askAgain ? "asked again" : "time limit");
    delegate.reset();
    terminateReplies.clear();
    auto& app = makeDelegate();
    recorder.clock = &time.monotonic();
    recorder.finishTakes = std::chrono::hours(1);
    recorder.openFile = true;
    ASSERT_EQ(app.applicationShouldTerminate(), AppDelegate::TerminateReply::later);
    poll();  // the recorder begins its finish
    settleFor(AppDelegate::kRecordingQuitWait - 1ms);
    EXPECT_TRUE(terminateReplies.empty());
    if (askAgain) {
      EXPECT_EQ(app.applicationShouldTerminate(), AppDelegate::TerminateReply::now);
    } else {
      settleFor(1ms);
      EXPECT_EQ(terminateReplies, std::vector<bool>{true});
    }
    EXPECT_TRUE(app.recordingUnfinished());
    settleFor(std::chrono::hours(1));
    EXPECT_EQ(terminateReplies.size(), askAgain ? 0u : 1u) << "never a second answer";
    EXPECT_FALSE(app.recordingUnfinished()) << "the recorder is done by now";
  }
}

}  // namespace
}  // namespace kelvo::testing
