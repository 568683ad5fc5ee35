#include "app/queue_coordinator.hpp"

#include "agent_state_fixture.hpp"
#include "platform/localization.hpp"
#include "protocol/queue_offer_inbox.hpp"

namespace kelvo::testing {
namespace {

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
          .sendDecision =
              [this](const std::string& id, std::vector<std::string> accepted,
                     std::vector<std::string> declined) {
                decisions.push_back({id, std::move(accepted), std::move(declined)});
              },
      });
    }
    return *queue;
  }

  static QueuedCommandsOffer offer(std::vector<std::string> ids) {
    QueuedCommandsOffer made{.connectionId = "c1", .platformName = "Acme", .commands = {}};
    for (auto& id : ids)
      made.commands.push_back({.commandId = id, .type = "t", .summary = "s", .expiresAt = {}});
    return made;
  }

  std::vector<Decision> decisions;
  std::unique_ptr<QueueCoordinator> queue;
};

TEST_F(QueueCoordinatorTest, PolicyDecidesSendsAndLogs) {
  struct Case {
    QueuePolicy policy;
    std::vector<Decision> sent;
    std::string summary;
  };
  const Case cases[] = {
      {QueuePolicy::auto_, {{"c1", {"q1", "q2"}, {}}}, L("activity.queueAccepted", 2LL)},
      {QueuePolicy::never, {{"c1", {}, {"q1", "q2"}}}, L("activity.queueDeclined", 2LL)},
      // No choice panel to ask with: unanswered, nothing sent.
      {QueuePolicy::ask, {}, L("activity.queueUnanswered")},
  };
  for (const auto& c : cases) {
    decisions.clear();
    coordinator().setPolicy(c.policy);
    coordinator().receive(offer({"q1", "q2"}));
    EXPECT_EQ(decisions, c.sent);
    ASSERT_FALSE(agent().activity().empty());
    EXPECT_EQ(agent().activity().front().summary, c.summary);
    EXPECT_EQ(agent().activity().front().kind, ActivityKind::queue);
    EXPECT_EQ(agent().activity().front().connectionId, "c1");
  }
  EXPECT_EQ(settings->getString(kQueuePolicyKey), "ask");
}

TEST_F(QueueCoordinatorTest, AnEmptyOfferDoesNothingAndTheInboxReachesTheCoordinator) {
  coordinator().setPolicy(QueuePolicy::auto_);
  coordinator().receive(offer({}));
  EXPECT_TRUE(decisions.empty());
  EXPECT_TRUE(agent().activity().empty());

  coordinator().start();
  QueueOfferInbox::deliver(offer({"q9"}));
  EXPECT_TRUE(decisions.empty());  // received in a later main-thread turn
  io.poll();
  EXPECT_EQ(decisions, (std::vector<Decision>{{"c1", {"q9"}, {}}}));
  queue.reset();
  EXPECT_FALSE(QueueOfferInbox::handler());
}

}  // namespace
}  // namespace kelvo::testing
