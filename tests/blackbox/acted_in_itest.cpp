// The application an agent acted in, as the activity names it, through the running program on
// the real desktop: the owner's terminal in front is named; once it goes and the window manager
// hands the focus to this program's main window, a move onto the bare desktop (the working frame
// on show) names no application, never this program.
#include <cctype>
#include <thread>

#include <boost/json/serialize.hpp>

#include "owner_at_desktop_support.hpp"
#include "platform/localization.hpp"
#include "x_windows_support.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;

class ActedInTest : public OwnerAtDesktopTest {
 protected:
  FakeConnection start() {
    return OwnerAtDesktopTest::start(R"(["screen", "input"])",
                                     {"-geometry", "80x5+40+40", "-e", "cat"});
  }
  // The summary of the newest activity entry once the agent's move to `x`, `y` was answered.
  std::string movedTo(FakeConnection& connection, int x, int y) {
    const std::string id = "move" + std::to_string(++moves);
    send(connection, id, "actions.perform",
         R"({"actions": [{"type": "move", "x": )" + std::to_string(x) +
             ", \"y\": " + std::to_string(y) + "}]}");
    const auto reply = replyTo(connection, id);
    if (!reply || !reply->contains("result")) {
      return "no answer: " + (reply ? boost::json::serialize(*reply) : process->output());
    }
    std::string summary;
    waitFor(
        [&] {
          const auto activity = storedList("kelvo.activity");
          if (!activity || !activity->is_array()) return false;
          std::size_t acts = 0;
          for (const auto& entry : activity->as_array()) {
            const auto* kind = entry.as_object().if_contains("kind");
            if (kind == nullptr || *kind != "actions") continue;
            if (acts++ == 0) summary = std::string(entry.at("summary").as_string());
          }
          return acts == moves;
        },
        10s);
    return summary;
  }
  std::size_t moves = 0;
};

TEST_F(ActedInTest, ThisProgramInFrontIsNotWhereAnAgentActed) {
  std::string moved = L("activity.verb.move");
  moved[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(moved[0])));
  FakeConnection connection = start();
  EXPECT_EQ(movedTo(connection, 1900, 1050), L("activity.actionsIn", moved, "XTerm"));
  terminal.reset();
  ASSERT_TRUE(waitFor([&] { return activeWindowPid() == process->pid(); }, 20s))
      << "the window manager gave the focus elsewhere";
  EXPECT_EQ(movedTo(connection, 1900, 1040), moved);
}

}  // namespace
}  // namespace kelvo::testing
