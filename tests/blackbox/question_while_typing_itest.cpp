// A question comes up while the owner types a line in a terminal on the real desktop: the panel
// shows in front, but the whole line, Return included, reaches the terminal and answers nothing;
// the owner's click on Allow after the panel's first second answers it.
#include <thread>

#include <boost/json/serialize.hpp>

#include "owner_at_desktop_support.hpp"
#include "x_keyboard_support.hpp"
#include "x_pointer_support.hpp"
#include "x_screen_support.hpp"
#include "x_windows_support.hpp"

#include <X11/keysym.h>

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class QuestionWhileTypingTest : public OwnerAtDesktopTest {
 protected:
  std::filesystem::path line = dir.path() / "line.txt";
  std::filesystem::path ran = dir.path() / "ran";
};

TEST_F(QuestionWhileTypingTest, ALineTypedAsAPanelComesUpStaysInTheTerminal) {
  FakeConnection connection = start(R"(["shell"])", {"-geometry", "80x5+40+40", "-e", "sh", "-c",
                                                     "IFS= read -r l && printf %s \"$l\" > '" +
                                                         line.string() + "'; exec sleep 600"});
  send(connection, "1", "shell.run", R"({"command": "touch ')" + ran.string() + R"('"})");
  const auto panel = waitForPanel();
  ASSERT_TRUE(panel) << process->output();
  const auto shown = Clock::now();

  // The owner goes on typing and ends the line after the panel's first second.
  for (const auto key : {XK_l, XK_s, XK_space, XK_minus, XK_l}) {
    ASSERT_TRUE(pressKey(key));
    std::this_thread::sleep_for(250ms);
  }
  std::this_thread::sleep_until(shown + 1500ms);
  ASSERT_TRUE(pressKey(XK_Return));

  EXPECT_TRUE(waitFor([&] { return fileText(line) == "ls -l"; }, 20s))
      << "the terminal got \"" << fileText(line) << "\"";
  EXPECT_EQ(inputFocusPid(), terminal->pid()) << "the panel took the keyboard";
  const auto stacking = stackingPids();
  ASSERT_FALSE(stacking.empty());
  EXPECT_EQ(stacking.back(), process->pid()) << "the panel is not in front";
  EXPECT_FALSE(std::filesystem::exists(ran)) << "the command ran";

  // A click on Allow, the panel's one filled button, answers.
  const auto allow = filledButtonCentre(panel->x, panel->y, panel->width, panel->height);
  ASSERT_TRUE(allow) << "no filled button on the panel";
  ASSERT_TRUE(clickAt(allow->x, allow->y));
  auto reply = replyTo(connection, "1");
  ASSERT_TRUE(reply) << process->output();
  EXPECT_TRUE(reply->contains("result")) << boost::json::serialize(*reply);
  EXPECT_TRUE(std::filesystem::exists(ran));
  // The focus goes back to where the owner was typing.
  EXPECT_TRUE(waitFor([&] { return inputFocusPid() == terminal->pid(); }, 20s));
}

}  // namespace
}  // namespace kelvo::testing
