// The owner's turn on the real desktop: while the consent window shows an offer no agent opens an
// address over it, and a button an agent left down (a mouse_down without its mouse_up) is let go
// of when an offer shows or the agents are paused, so the owner's clicks reach where they point:
// Deny on the consent window, and the window under the pointer after a pause.
#include <thread>

#include <boost/json/serialize.hpp>

#include "answer_hold_support.hpp"
#include "app/link_coordinator.hpp"
#include "consent_window_support.hpp"
#include "owner_at_desktop_support.hpp"
#include "platform/localization.hpp"
#include "url_handler_support.hpp"
#include "x_keyboard_support.hpp"
#include "x_pointer_support.hpp"
#include "x_test_window_support.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;
using boost::json::object;

constexpr const char* kBusy =
    R"({"code":"machine_busy","message":"Waiting for the person to answer a confirmation. )"
    R"(Try again after they decide.","details":{}})";

// The program behind an xterm with one connection granted the screen and the input; two windows
// of the test's own low on the screen, away from the consent window.
class OwnerTurnTest : public OwnerAtDesktopTest {
 protected:
  FakeConnection start() {
    return OwnerAtDesktopTest::start(R"(["screen", "input"])", {"-geometry", "80x5+40+40"});
  }

  // A link whose offer shows; returns once the window manager shows it with its buttons.
  std::optional<ScreenPoint> offerShown() {
    service.route("POST", kResolve, 200, R"({"platform": {"name": "Acme"},
        "requestedScopes": ["screen", "input"], "machineToken": "new-token"})");
    auto opener = launchAnother({"kelvo://link?token=tok-1"});
    EXPECT_EQ(opener->wait(20s), 0) << opener->output();
    if (!says(L("terminal.link.resolved", "Acme"))) return std::nullopt;
    std::optional<ScreenPoint> deny;
    waitFor([&] { return (deny = consentDenyOf(process->pid())).has_value(); }, 20s);
    syncWithWindowManager();
    return deny;
  }

  // The agent presses the left button at (x, y) and leaves it down.
  static void holdDown(FakeConnection& connection, int x, int y) {
    send(connection, "down", "actions.perform",
         R"({"actions": [{"type": "mouse_down", "x": )" + std::to_string(x) + R"(, "y": )" +
             std::to_string(y) + "}]}");
    const auto reply = replyTo(connection, "down");
    ASSERT_TRUE(reply);
    ASSERT_TRUE(reply->contains("result")) << boost::json::serialize(*reply);
  }

  TestWindow agents{0x3060c0, 100, 700, 200, 150, std::nullopt};
  TestWindow owners{0xc06030, 500, 700, 200, 150, std::nullopt};
};

TEST_F(OwnerTurnTest, AnAddressIsNotOpenedWhileAnOfferShows) {
  RecordingHandler handler;
  FakeConnection connection = start();
  const auto deny = offerShown();
  ASSERT_TRUE(deny) << process->output();

  send(connection, "u", "urls.open", R"({"url": "https://example.com/over"})");
  const auto busy = replyTo(connection, "u");
  ASSERT_TRUE(busy) << process->output();
  EXPECT_EQ(boost::json::serialize(busy->at("error")), kBusy);

  // Once the owner answered, a later address opens; had the first been opened, the handler
  // would have run by the time the later one arrives.
  std::this_thread::sleep_for(kAnswerHold + 300ms);
  const auto denyNow = consentDenyOf(process->pid());
  ASSERT_TRUE(denyNow) << process->output();
  ASSERT_TRUE(clickAt(denyNow->x, denyNow->y));
  ASSERT_TRUE(waitFor([&] { return !consentWindowOf(process->pid()); }, 20s)) << process->output();
  send(connection, "l", "urls.open", R"({"url": "https://example.com/later"})");
  const auto later = replyTo(connection, "l");
  ASSERT_TRUE(later && later->contains("result")) << process->output();
  ASSERT_TRUE(waitFor([&] { return !handler.received().empty(); }, 20s));
  EXPECT_EQ(handler.received(), "https://example.com/later\n");
}

TEST_F(OwnerTurnTest, DenyTakesTheOwnersClickAfterAnAgentsMouseDown) {
  FakeConnection connection = start();
  ASSERT_NO_FATAL_FAILURE(holdDown(connection, 200, 775));
  ASSERT_TRUE(waitFor([] { return !pointerButtonsUp(); }, 5s)) << "the agent's press never came";
  const auto deny = offerShown();
  ASSERT_TRUE(deny) << process->output();
  EXPECT_TRUE(waitFor(pointerButtonsUp, 5s)) << "the agent's button is still down";
  std::this_thread::sleep_for(kAnswerHold + 300ms);

  // Where Deny is now: a loaded desktop may have fitted the window again since it showed, and
  // again between the look and the click, so the owner clicks where it then is.
  bool denied = false;
  for (int tries = 0; tries < 3 && !denied; ++tries) {
    const auto denyNow = consentDenyOf(process->pid());
    ASSERT_TRUE(denyNow) << process->output();
    ASSERT_TRUE(clickAt(denyNow->x, denyNow->y));
    denied = waitFor([&] { return !consentWindowOf(process->pid()); }, 5s);
  }
  EXPECT_TRUE(denied) << "Deny did not take the owner's click: " << process->output();
}

TEST_F(OwnerTurnTest, AfterAPauseTheOwnersClickReachesTheWindowUnderThePointer) {
  FakeConnection connection = start();
  agents.watchPresses();
  owners.watchPresses();
  ASSERT_NO_FATAL_FAILURE(holdDown(connection, 200, 775));
  ASSERT_TRUE(agents.pressed(10s)) << "the agent's press never arrived";

  ASSERT_TRUE(pressPauseKey());
  ASSERT_TRUE(waitForObject(connection, [](const object& frame) {
    return frame.contains("event") && frame.at("event") == "paused";
  })) << process->output();
  EXPECT_TRUE(waitFor(pointerButtonsUp, 5s)) << "the agent's button is still down";
  ASSERT_TRUE(clickAt(600, 775));
  EXPECT_TRUE(owners.pressed(5s)) << "the owner's click went elsewhere";
}

}  // namespace
}  // namespace kelvo::testing
