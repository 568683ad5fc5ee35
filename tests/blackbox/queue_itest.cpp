// Queued-command offers under the owner's standing policy, through the running program.
#include <thread>

#include <boost/json/serialize.hpp>

#include "blackbox_support.hpp"
#include "platform/localization.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kOffer =
    R"({"id":"q","method":"queue.offer","params":{"connectionId":"conn-1","platformName":"Acme",)"
    R"("commands":[{"commandId":"a","type":"shell","summary":"List files"},)"
    R"({"commandId":"b","type":"screenshot"}]}})";

class QueueTest : public BlackBoxTest {
 protected:
  // Starts the linked program under `policy` and offers two commands.
  std::optional<FakeConnection> offer(const std::string& policy) {
    settings(R"({"dev.kelvo.queuePolicy": ")" + policy + R"("})");
    scenario(linkedScenario());
    launch();
    auto connection = service.waitForConnection(0, 20s);
    EXPECT_TRUE(connection) << process->output();
    if (!connection) return std::nullopt;
    auto reply = request(*connection, kOffer, "q");
    EXPECT_TRUE(reply && reply->contains("result")) << process->output();
    if (reply) {
      EXPECT_EQ(boost::json::serialize(reply->at("result")), R"({"received":true})");
    }
    return connection;
  }

  static std::optional<boost::json::object> ack(const FakeConnection& connection,
                                                std::chrono::milliseconds timeout = 10s) {
    return waitForObject(
        connection,
        [](const boost::json::object& frame) {
          return frame.contains("event") && frame.at("event") == "queued_commands_ack";
        },
        timeout);
  }

  // The newest activity entry's summary, once the settings file holds one of the queue.
  std::string loggedSummary() {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto list = storedList("kelvo.activity"); list && list->is_array()) {
        for (const auto& entry : list->as_array()) {
          const auto& object = entry.as_object();
          if (object.contains("kind") && object.at("kind") == "queue") {
            EXPECT_EQ(object.at("connectionId"), "conn-1");
            EXPECT_EQ(object.at("platformName"), "Acme");
            return std::string(object.at("summary").as_string());
          }
        }
      }
      std::this_thread::sleep_for(20ms);
    }
    return {};
  }

  std::string notified(const std::string& bodyKey) const {
    return "KelvoAgent sim: notification: " +
           L("queue.title", "Acme", L("queue.waiting.other", 2)) + " | " + L(bodyKey);
  }

  void askAndAnswer(const char* answer, const char* data, const std::string& summary) {
    auto connection = offer("ask");
    ASSERT_TRUE(connection);
    EXPECT_TRUE(says(notified("queue.notify.ask"))) << process->output();
    ASSERT_TRUE(says("panel shown: " + L("queue.title", "Acme", L("queue.waiting.other", 2))))
        << process->output();
    control(answer);
    EXPECT_EQ(loggedSummary(), summary);
    auto sent = ack(*connection, data != nullptr ? 10s : 1s);
    if (data != nullptr) {
      ASSERT_TRUE(sent) << process->output();
      EXPECT_EQ(boost::json::serialize(sent->at("data")), data);
    } else {
      EXPECT_FALSE(sent);
    }
  }
};

TEST_F(QueueTest, RunAutomaticallyAcceptsEveryCommand) {
  auto connection = offer("auto");
  ASSERT_TRUE(connection);
  auto sent = ack(*connection);
  ASSERT_TRUE(sent) << process->output();
  EXPECT_EQ(sent->at("connectionId"), "conn-1");
  EXPECT_EQ(boost::json::serialize(sent->at("data")), R"({"accepted":["a","b"],"declined":[]})");
  EXPECT_EQ(loggedSummary(), L("activity.queueAccepted", 2));
  EXPECT_TRUE(says(notified("queue.notify.auto"))) << process->output();
}

TEST_F(QueueTest, NeverRunDeclinesEveryCommand) {
  auto connection = offer("never");
  ASSERT_TRUE(connection);
  auto sent = ack(*connection);
  ASSERT_TRUE(sent) << process->output();
  EXPECT_EQ(boost::json::serialize(sent->at("data")), R"({"accepted":[],"declined":["a","b"]})");
  EXPECT_EQ(loggedSummary(), L("activity.queueDeclined", 2));
  EXPECT_TRUE(says(notified("queue.notify.never"))) << process->output();
}

// Under "ask" the choice panel decides: Run accepts, Don't run declines, closing it answers
// nothing. `data` is the acknowledgement's data, or nullptr for none.

TEST_F(QueueTest, AskAndRun) {
  askAndAnswer("confirm allow", R"({"accepted":["a","b"],"declined":[]})",
               L("activity.queueAccepted", 2));
}

TEST_F(QueueTest, AskAndDontRun) {
  askAndAnswer("confirm deny", R"({"accepted":[],"declined":["a","b"]})",
               L("activity.queueDeclined", 2));
}

TEST_F(QueueTest, AskClosedWithoutAnAnswerSendsNothing) {
  askAndAnswer("confirm close", nullptr, L("activity.queueUnanswered"));
}

// The notification can only decline: running is answered in the panel alone, under its hold. A
// decline there answers the panel too, which then goes away.
TEST_F(QueueTest, AskDeclinedFromTheNotification) {
  auto connection = offer("ask");
  ASSERT_TRUE(connection);
  ASSERT_TRUE(says(notified("queue.notify.ask") + " [decline]")) << process->output();
  ASSERT_TRUE(says("panel shown: " + L("queue.title", "Acme", L("queue.waiting.other", 2))))
      << process->output();
  control("notification action run");  // offered by no notification: runs nothing
  control("notification action decline");
  auto sent = ack(*connection);
  ASSERT_TRUE(sent) << process->output();
  EXPECT_EQ(boost::json::serialize(sent->at("data")), R"({"accepted":[],"declined":["a","b"]})");
  EXPECT_EQ(loggedSummary(), L("activity.queueDeclined", 2));

  // The panel went with the answer: Allow now finds none waiting, and no second decision goes out.
  control("confirm allow");
  std::this_thread::sleep_for(1s);
  std::size_t acks = 0;
  for (const auto& frame : objects(*connection)) {
    if (frame.contains("event") && frame.at("event") == "queued_commands_ack") ++acks;
  }
  EXPECT_EQ(acks, 1u);
}

}  // namespace
}  // namespace kelvo::testing
