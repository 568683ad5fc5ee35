#include "app/queue_coordinator.hpp"

#include <utility>

#include "agent_state_fixture.hpp"
#include "platform/localization.hpp"
#include "platform/sim/sim_user_notifications.hpp"
#include "protocol/queue_offer_inbox.hpp"
#include "service/queue_wording.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;

struct Decision {
  std::string connectionId;
  std::vector<std::string> accepted;
  std::vector<std::string> declined;
  friend bool operator==(const Decision&, const Decision&) = default;
};

class QueueCoordinatorTest : public AgentStateTest {
 protected:
  QueueCoordinator& coordinator() {
    if (!queue) {
      queue = std::make_unique<QueueCoordinator>(QueueCoordinator::Services{
          .state = agent(),
          .settings = *settings,
          .main = io.get_executor(),
          .wall = time.wall(),
          .sendDecision =
              [this](const std::string& id, std::vector<std::string> accepted,
                     std::vector<std::string> declined) {
                decisions.push_back({id, std::move(accepted), std::move(declined)});
              },
          .notifications = &notifications,
          .askChoice =
              [this](QueueCoordinator::Choice choice,
                     std::function<void(std::optional<bool>)> answered) {
                choices.push_back(std::move(choice));
                answers.push_back(answered);
                // The panel answers once, whoever presses its buttons.
                auto done = std::make_shared<bool>(false);
                return [answered, done] {
                  if (!std::exchange(*done, true)) answered(false);
                };
              },
      });
    }
    return *queue;
  }

  static QueuedCommandsOffer offer(std::vector<std::string> ids) {
    QueuedCommandsOffer made{.connectionId = "c1", .platformName = "Acme", .commands = {}};
    for (auto& id : ids)
      made.commands.push_back(
          {.commandId = id, .type = "shell.run", .summary = "do " + id, .expiresAt = {}});
    return made;
  }

  // Runs the main thread's queued work.
  void settle() {
    io.restart();
    io.poll();
  }

  std::string lastSummary() {
    return agent().activity().empty() ? "" : agent().activity().front().summary;
  }

  platform::SimUserNotifications notifications;
  std::vector<Decision> decisions;
  std::vector<QueueCoordinator::Choice> choices;
  std::vector<std::function<void(std::optional<bool>)>> answers;
  std::unique_ptr<QueueCoordinator> queue;
};

TEST_F(QueueCoordinatorTest, EveryPolicyNotifiesThenDecidesSendsAndLogs) {
  const std::string title = L("queue.title", "Acme", QueueWording::waiting(2));
  struct Case {
    QueuePolicy policy;
    std::optional<bool> answer;  // the owner's, under "ask"
    std::vector<Decision> sent;
    std::string summary;
    std::string body;
  };
  const Case cases[] = {
      {QueuePolicy::auto_,
       {},
       {{"c1", {"q1", "q2"}, {}}},
       L("activity.queueAccepted", 2LL),
       L("queue.notify.auto")},
      {QueuePolicy::never,
       {},
       {{"c1", {}, {"q1", "q2"}}},
       L("activity.queueDeclined", 2LL),
       L("queue.notify.never")},
      {QueuePolicy::ask,
       true,
       {{"c1", {"q1", "q2"}, {}}},
       L("activity.queueAccepted", 2LL),
       L("queue.notify.ask")},
      {QueuePolicy::ask,
       false,
       {{"c1", {}, {"q1", "q2"}}},
       L("activity.queueDeclined", 2LL),
       L("queue.notify.ask")},
      // Timed out or closed: nothing sent.
      {QueuePolicy::ask, std::nullopt, {}, L("activity.queueUnanswered"), L("queue.notify.ask")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.summary);
    decisions.clear();
    answers.clear();
    notifications.posted.clear();
    coordinator().setPolicy(c.policy);
    coordinator().receive(offer({"q1", "q2"}));
    settle();
    ASSERT_EQ(notifications.posted.size(), 1u);
    EXPECT_EQ(notifications.posted[0].title, title);
    EXPECT_EQ(notifications.posted[0].body, c.body);
    if (c.policy == QueuePolicy::ask) {
      ASSERT_EQ(answers.size(), 1u);
      EXPECT_TRUE(decisions.empty());  // waits for the owner
      answers[0](c.answer);
    }
    EXPECT_EQ(decisions, c.sent);
    EXPECT_EQ(lastSummary(), c.summary);
    EXPECT_EQ(agent().activity().front().kind, ActivityKind::queue);
    EXPECT_EQ(agent().activity().front().connectionId, "c1");
    EXPECT_EQ(agent().activity().front().platformName, "Acme");
  }
  // A denial declines that offer only.
  EXPECT_EQ(settings->getString(kQueuePolicyKey), "ask");
}

// Running is answered in the panel alone, under its hold: the notification under "ask" can only
// decline, which also answers the panel.
TEST_F(QueueCoordinatorTest, TheNotificationCanOnlyDeclineAndOnlyUnderAsk) {
  struct Case {
    const char* key;
    std::vector<Decision> sent;
  };
  const Case cases[] = {{"decline", {{"c1", {}, {"q1"}}}},
                        {"run", {}},       // not offered: a key from elsewhere runs nothing
                        {"default", {}}};  // the body clicked: no answer
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    decisions.clear();
    answers.clear();
    notifications.posted.clear();
    coordinator().setPolicy(QueuePolicy::ask);
    coordinator().receive(offer({"q1"}));
    settle();
    ASSERT_EQ(notifications.posted.size(), 1u);
    const auto& actions = notifications.posted[0].actions;
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].key, "decline");
    EXPECT_EQ(actions[0].label, L("queue.decline"));
    notifications.posted[0].invoked(c.key);
    EXPECT_EQ(decisions, c.sent);
  }
  // Through the sim's recording: the newest notification offering the key, pressed once.
  decisions.clear();
  notifications.posted.clear();
  coordinator().receive(offer({"q2"}));
  settle();
  EXPECT_FALSE(notifications.invoke("run"));
  ASSERT_TRUE(notifications.invoke("decline"));
  EXPECT_EQ(decisions, (std::vector<Decision>{{"c1", {}, {"q2"}}}));
  EXPECT_FALSE(notifications.invoke("decline"));  // pressed once

  // The immediate policies offer no actions.
  notifications.posted.clear();
  coordinator().setPolicy(QueuePolicy::auto_);
  coordinator().receive(offer({"q3"}));
  settle();
  ASSERT_EQ(notifications.posted.size(), 1u);
  EXPECT_TRUE(notifications.posted[0].actions.empty());
}

TEST_F(QueueCoordinatorTest, ThePanelShowsEightSummariesAndWaitsUntilTheEarliestExpiry) {
  coordinator();  // policy ask
  auto nine = offer({"1", "2", "3", "4", "5", "6", "7", "8", "9"});
  const auto now = time.wall().now();
  struct Case {
    std::vector<std::optional<base::WallTime>> expiries;  // by command index
    std::int64_t timeoutMs;
  };
  const Case cases[] = {
      {{}, 600000},
      {{now + 2s}, 5000},
      {{now - 1h}, 5000},
      {{now + 1h}, 600000},
      {{now + 100s, {}, {}, {}, {}, {}, {}, {}, now + 30s}, 30000},  // the ninth counts too
  };
  for (const auto& c : cases) {
    auto made = nine;
    for (std::size_t i = 0; i < c.expiries.size(); ++i) made.commands[i].expiresAt = c.expiries[i];
    auto choice = QueueCoordinator::choice(made, now);
    EXPECT_EQ(choice.timeoutMs, c.timeoutMs);
  }
  auto choice = QueueCoordinator::choice(nine, now);
  EXPECT_EQ(choice.title, L("queue.title", "Acme", QueueWording::waiting(9)));
  EXPECT_EQ(choice.allowTitle, L("queue.run"));
  // The deny button declines this offer: it is not named after the standing policy.
  EXPECT_EQ(choice.denyTitle, L("queue.decline"));
  EXPECT_NE(choice.denyTitle, L("queue.policy.never"));
  // Each bullet says the command is a shell command.
  std::string lines;
  for (int i = 1; i <= 8; ++i) {
    lines +=
        "\u2022 " + L("queue.command", L("queue.kind.shell"), "do " + std::to_string(i)) + '\n';
  }
  EXPECT_EQ(choice.detail, lines + L("queue.andMore", 1LL));
  nine.commands.pop_back();
  EXPECT_EQ(QueueCoordinator::choice(nine, now).detail.find(L("queue.andMore", 1LL)),
            std::string::npos);
}

TEST_F(QueueCoordinatorTest, WithoutAuthorisationOrAClientTheDecisionIsStillLogged) {
  notifications.authorized = false;
  coordinator().setPolicy(QueuePolicy::auto_);
  queue->receive(offer({"q1"}));
  settle();
  EXPECT_TRUE(notifications.posted.empty());
  EXPECT_EQ(decisions.size(), 1u);

  QueueCoordinator bare(QueueCoordinator::Services{
      .state = agent(), .settings = *settings, .main = io.get_executor(), .wall = time.wall()});
  bare.receive(offer({"q2"}));  // auto, no gateway client
  EXPECT_EQ(lastSummary(), L("activity.queueAccepted", 1LL));
}

TEST_F(QueueCoordinatorTest, AnEmptyOfferDoesNothingAndTheInboxReachesTheCoordinator) {
  coordinator().setPolicy(QueuePolicy::auto_);
  coordinator().receive(offer({}));
  settle();
  EXPECT_TRUE(decisions.empty());
  EXPECT_TRUE(notifications.posted.empty());
  EXPECT_TRUE(agent().activity().empty());

  coordinator().start();
  QueueOfferInbox::deliver(offer({"q9"}));
  EXPECT_TRUE(decisions.empty());  // received in a later main-thread turn
  settle();
  EXPECT_EQ(decisions, (std::vector<Decision>{{"c1", {"q9"}, {}}}));
  queue.reset();
  EXPECT_FALSE(QueueOfferInbox::handler());
}

}  // namespace
}  // namespace kelvo::testing
