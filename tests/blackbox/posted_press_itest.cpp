// The owner's click is never taken for one the program posted for an agent: the agent clicks where
// a queued-command question's "Don't run" is about to show, and the owner's click there once the
// question is on show answers it.
#include <chrono>
#include <cstdlib>
#include <thread>

#include <boost/json/serialize.hpp>

#include "accessibility_reader_support.hpp"
#include "owner_at_desktop_support.hpp"
#include "platform/localization.hpp"
#include "x_pointer_support.hpp"
#include "x_test_window_support.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class PostedPressTest : public OwnerAtDesktopTest {
 protected:
  // The service offers one queued shell command; returns its question once it shows.
  std::optional<ManagedWindow> offer(FakeConnection& connection, const std::string& id) {
    send(connection, id, "queue.offer",
         R"({"connectionId": "conn_1", "platformName": "Agents Inc",
             "commands": [{"commandId": ")" +
             id + R"(", "type": "shell", "summary": "List files"}]})");
    return waitForPanel();
  }

  // The decision sent on the queued command `id`, as its text; none when none came in `timeout`.
  static std::optional<std::string> decision(FakeConnection& connection, const std::string& id,
                                             std::chrono::milliseconds timeout) {
    const auto ack = waitForObject(
        connection,
        [&](const boost::json::object& frame) {
          return frame.contains("event") && frame.at("event") == "queued_commands_ack" &&
                 boost::json::serialize(frame.at("data")).find('"' + id + '"') != std::string::npos;
        },
        timeout);
    if (!ack) return std::nullopt;
    return boost::json::serialize(ack->at("data"));
  }

  bool questionShows() const {
    for (const auto& window : managedWindows()) {
      if (window.pid == process->pid() && window.dialog) return true;
    }
    return false;
  }

  // The agent's click at (x, y): the reply's result or error.
  static std::string agentClick(FakeConnection& connection, const std::string& id, int x, int y) {
    send(connection, id, "actions.perform",
         R"({"actions": [{"type": "click", "x": )" + std::to_string(x) + R"(, "y": )" +
             std::to_string(y) + "}]}");
    const auto reply = replyTo(connection, id);
    if (!reply) return "(no reply)";
    return boost::json::serialize(reply->contains("result") ? reply->at("result")
                                                            : reply->at("error"));
  }
};

TEST_F(PostedPressTest, TheOwnersClickWhereTheAgentClickedBeforeTheQuestionShowedAnswersIt) {
  FakeConnection connection = start(R"(["screen", "input"])", {"-geometry", "80x5+40+40"});

  // Where "Don't run" shows: the owner declines a first question there.
  const auto first = offer(connection, "a");
  ASSERT_TRUE(first) << process->output();
  AccessibilityReader reader;
  ASSERT_TRUE(reader.connected());
  std::optional<ScreenRect> button;
  ASSERT_TRUE(waitFor(
      [&] {
        const auto application = reader.application(process->pid());
        if (application) button = reader.extents(*application, first->title, L("queue.decline"));
        return button && button->width > 0;
      },
      30s))
      << "no \"Don't run\" on show";
  const int x = button->x + button->width / 2;
  const int y = button->y + button->height / 2;
  std::this_thread::sleep_for(1200ms);
  ASSERT_TRUE(clickAt(x, y));
  ASSERT_EQ(decision(connection, "a", 10s), R"({"accepted":[],"declined":["a"]})")
      << process->output();
  ASSERT_TRUE(waitFor([&] { return !questionShows(); }, 20s)) << "the question stays";

  // Another application's window there takes the agent's click; the next question shows over it
  // at once, and the owner clicks "Don't run" 1.1 s after it showed.
  TestWindow below(0x446688, x - 100, y - 50, 200, 100, TestWindow::Identity{"Notes"});
  ASSERT_TRUE(below.opened());
  below.raise();
  ASSERT_TRUE(syncWithWindowManager());
  ASSERT_EQ(agentClick(connection, "click", x, y), R"({"ok":true})") << process->output();
  const auto second = offer(connection, "b");
  const auto shown = Clock::now();
  ASSERT_TRUE(second) << process->output();
  // Placed as the first one was, give or take a few pixels: "Don't run" is still under (x, y).
  ASSERT_LE(std::abs(second->x - first->x), 4);
  ASSERT_LE(std::abs(second->y - first->y), 4);
  std::this_thread::sleep_until(shown + 1100ms);
  ASSERT_TRUE(clickAt(x, y));
  EXPECT_EQ(decision(connection, "b", 5s), R"({"accepted":[],"declined":["b"]})")
      << "the owner's click was taken for the agent's: " << process->output();
}

}  // namespace
}  // namespace kelvo::testing
