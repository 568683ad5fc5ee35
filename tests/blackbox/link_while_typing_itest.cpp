// A link address opened by a page while the owner types in a terminal on the real desktop: the
// consent window shows up, but the keystrokes stay in the terminal and grant nothing. An agent's
// text being typed there when the offer comes up stops at once.
#include <thread>

#include <boost/json/serialize.hpp>

#include "answer_hold_support.hpp"
#include "owner_at_desktop_support.hpp"
#include "platform/localization.hpp"
#include "x_keyboard_support.hpp"
#include "x_windows_support.hpp"

#include <X11/keysym.h>

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class LinkWhileTypingTest : public OwnerAtDesktopTest {
 protected:
  // The owner types `keys` into whatever has the keyboard.
  static void type(std::initializer_list<unsigned long> keys) {
    for (auto key : keys) ASSERT_TRUE(pressKey(key));
  }

  std::filesystem::path typed = dir.path() / "typed.txt";
};

TEST_F(LinkWhileTypingTest, TypingAndReturnInATerminalWhileALinkArrivesGrantNothing) {
  FakeConnection connection = start(R"(["screen"])", {"-geometry", "80x5+40+40", "-e", "sh", "-c",
                                                      "exec cat > '" + typed.string() + "'"});
  service.route("POST", kResolve, 200, R"({"platform": {"name": "Evil Co"},
      "requestedScopes": ["screen", "input"], "machineToken": "evil-token"})");
  service.route("POST", kComplete, 200, R"({"connectionId": "conn-evil"})");

  auto opener = launchAnother({"kelvo://link?token=EVIL"});
  type({XK_l, XK_s, XK_space, XK_minus});
  ASSERT_TRUE(says(L("terminal.link.resolved", "Evil Co"))) << process->output();
  EXPECT_EQ(opener->wait(20s), 0) << opener->output();
  // The window is up (the window manager has mapped it) while the owner goes on typing: the
  // rest of the line, Return, a Space, and once more after the first second.
  syncWithWindowManager();
  type({XK_l, XK_a, XK_Return, XK_space});
  std::this_thread::sleep_for(kAnswerHold);
  type({XK_Return, XK_space, XK_Return});

  EXPECT_EQ(inputFocusPid(), terminal->pid()) << "the consent window took the keyboard";
  const auto stacking = stackingPids();
  ASSERT_FALSE(stacking.empty());
  EXPECT_EQ(stacking.back(), process->pid()) << "the consent window is not in front";
  EXPECT_TRUE(waitFor([&] { return fileText(typed).starts_with("ls -la\n"); }, 20s))
      << "the terminal got \"" << fileText(typed) << "\"";
  EXPECT_FALSE(service.waitForHttpRequest(1, 2s)) << "a completion was sent";
  EXPECT_FALSE(says(L("terminal.link.completed", "Evil Co"), 0ms));
}

// A long text the agent has the program type into the owner's terminal is under way when a link
// offer comes up: the typing stops within half a second, and the request answers that the owner is
// being asked.
TEST_F(LinkWhileTypingTest, AnAgentsLongTypeStopsWhenAnOfferShows) {
  FakeConnection connection =
      start(R"(["screen", "input"])", {"-geometry", "80x5+40+40", "-e", "sh", "-c",
                                       "stty -icanon -echo; exec cat > '" + typed.string() + "'"});
  service.route("POST", kResolve, 200, R"({"platform": {"name": "Evil Co"},
      "requestedScopes": ["screen", "input"], "machineToken": "evil-token"})");
  constexpr std::size_t kLength = 100000;
  send(connection, "t", "actions.perform",
       R"({"actions": [{"type": "type", "text": ")" + std::string(kLength, 'x') + R"("}]})");
  ASSERT_TRUE(waitFor([&] { return fileText(typed).size() > 200; }, 30s))
      << "the typing never began: " << process->output();

  auto opener = launchAnother({"kelvo://link?token=EVIL"});
  ASSERT_TRUE(says(L("terminal.link.resolved", "Evil Co"), 30s)) << process->output();
  const auto shown = Clock::now();
  ASSERT_LT(fileText(typed).size(), kLength) << "the typing ended before the offer showed";
  const auto reply = replyTo(connection, "t");
  const auto answered = Clock::now();
  ASSERT_TRUE(reply) << process->output();
  ASSERT_TRUE(reply->contains("error")) << boost::json::serialize(*reply);
  EXPECT_EQ(boost::json::serialize(reply->at("error")),
            R"({"code":"machine_busy","message":"Waiting for the person to answer a )"
            R"(confirmation. Try again after they decide.","details":{}})");
  EXPECT_LT(answered - shown, 500ms) << "the typing went on after the offer showed";
}

}  // namespace
}  // namespace kelvo::testing
