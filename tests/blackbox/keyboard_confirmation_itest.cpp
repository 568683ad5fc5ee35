// "actions.perform" on the real desktop, with the owner at the keyboard: a dangerous chord opens
// the confirmation panel; once the owner has put the focus on it, Return allows it and the chord
// then reaches the terminal that was in front, Escape refuses it and the chord is never pressed,
// and keys pressed as it comes up answer nothing; a program that quits right after typing leaves
// the keymap as it found it.
#include <csignal>
#include <thread>

#include <boost/json/serialize.hpp>

#include "owner_at_desktop_support.hpp"
#include "x_keyboard_support.hpp"

#include <X11/keysym.h>

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;
using boost::json::object;

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds bound = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// In front, an xterm whose shell writes the first line typed into it to `line`; one connection
// whose policy asks before dangerous shortcuts.
class KeyboardConfirmationTest : public OwnerAtDesktopTest {
 protected:
  FakeConnection start() {
    return OwnerAtDesktopTest::start(
        R"(["input"])",
        {"-u8", "-geometry", "80x5+40+40", "-e", "sh", "-c",
         "IFS= read -r l && printf %s \"$l\" > '" + line.string() + "'"},
        {{"LC_ALL", "C.UTF-8"}});
  }

  static void perform(FakeConnection& connection, const std::string& id,
                      const std::string& actions) {
    send(connection, id, "actions.perform", R"({"actions": )" + actions + "}");
  }

  // Waits for the reply to request `id`, which must say that the owner refused it.
  void expectDenied(FakeConnection& connection, const std::string& id) {
    auto denied = replyTo(connection, id);
    ASSERT_TRUE(denied) << process->output();
    EXPECT_EQ(boost::json::serialize(*denied),
              R"({"id":")" + id +
                  R"(","error":{"code":"denied_by_user","message":"The user denied the action"}})");
  }

  std::filesystem::path line = dir.path() / "line.txt";
};

TEST_F(KeyboardConfirmationTest, ReturnAllowsAndTheChordReachesTheTerminal) {
  FakeConnection connection = start();
  const std::string text = "confirmed \xC3\xA9\xE2\x82\xAC\xE4\xBD\xA0";
  // Control+Return ends the line in a terminal; it is a dangerous shortcut everywhere.
  perform(connection, "1",
          R"([{"type": "type", "text": ")" + text +
              R"("}, {"type": "key", "keys": ["cmd", "return"]}])");
  answer(XK_Return);
  auto reply = replyTo(connection, "1");
  ASSERT_TRUE(reply) << process->output();
  EXPECT_EQ(boost::json::serialize(*reply), R"({"id":"1","result":{"ok":true}})");
  EXPECT_TRUE(waitFor([&] { return fileText(line) == text; }))
      << "the terminal's line is \"" << fileText(line) << "\"";
}

TEST_F(KeyboardConfirmationTest, EscapeRefusesAndTheChordIsNeverPressed) {
  FakeConnection connection = start();
  perform(connection, "1",
          R"([{"type": "type", "text": "first"}, {"type": "key", "keys": ["cmd", "return"]}])");
  answer(XK_Escape);
  expectDenied(connection, "1");

  // Had the chord been pressed, the line would have ended after "first". Return asks nothing.
  perform(connection, "2",
          R"([{"type": "type", "text": " second"}, {"type": "key", "keys": ["return"]}])");
  auto reply = replyTo(connection, "2");
  ASSERT_TRUE(reply) << process->output();
  EXPECT_EQ(boost::json::serialize(*reply), R"({"id":"2","result":{"ok":true}})");
  EXPECT_TRUE(waitFor([&] { return std::filesystem::exists(line) && !fileText(line).empty(); }));
  EXPECT_EQ(fileText(line), "first second");
}

// The owner puts the focus on the panel as it comes up, still typing: Space and a letter then,
// and Space after its first second, answer nothing; Escape then refuses.
TEST_F(KeyboardConfirmationTest, KeysTypedAsThePanelComesUpAnswerNothing) {
  FakeConnection connection = start();
  perform(connection, "1", R"([{"type": "key", "keys": ["cmd", "return"]}])");
  ASSERT_NO_FATAL_FAILURE(focusPanel());
  ASSERT_TRUE(pressKey(XK_space));
  ASSERT_TRUE(pressKey(XK_h));
  answer(XK_space);
  answer(XK_Escape);
  expectDenied(connection, "1");
}

// Typing a character the keymap lacks binds it to a spare keycode for a moment; a program that
// quits right after must give the keycode back, or the owner's keyboard keeps the binding.
TEST_F(KeyboardConfirmationTest, QuittingRightAfterTypingLeavesTheKeymapAsItWas) {
  constexpr unsigned long kEuroSign = 0x010020ac;  // the Unicode keysym typing binds
  const auto before = keycodeOf(kEuroSign);
  ASSERT_TRUE(before);
  FakeConnection connection = start();
  perform(connection, "1", R"([{"type": "type", "text": "\u20ac"}])");
  auto reply = replyTo(connection, "1");
  ASSERT_TRUE(reply) << process->output();
  EXPECT_EQ(boost::json::serialize(*reply), R"({"id":"1","result":{"ok":true}})");
  process->signal(SIGTERM);
  ASSERT_EQ(process->wait(20s), 0) << process->output();
  EXPECT_EQ(keycodeOf(kEuroSign), before);
}

}  // namespace
}  // namespace kelvo::testing
