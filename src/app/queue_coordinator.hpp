#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/executor.hpp"
#include "platform/settings_store.hpp"
#include "protocol/queued_commands_offer.hpp"
#include "service/queue_policy.hpp"

namespace kelvo {

class AgentState;

// Decides what happens to the commands the service offers to run later: it applies the owner's
// standing policy, sends the decision and logs the outcome. It never runs a command itself.
//
// Main thread only. Offers with the policy "ask" need the owner's choice panel; until the
// application has one, such an offer is logged as unanswered and no decision is sent (the
// service then keeps the commands until they expire).
class QueueCoordinator final {
 public:
  using SendDecision =
      std::function<void(const std::string& connectionId, std::vector<std::string> accepted,
                         std::vector<std::string> declined)>;

  struct Services {
    AgentState& state;
    platform::SettingsStore& settings;
    platform::Executor main;
    SendDecision sendDecision;
  };

  // Reads the stored policy.
  explicit QueueCoordinator(Services services);
  // Removes its handler from the inbox.
  ~QueueCoordinator();
  QueueCoordinator(const QueueCoordinator&) = delete;
  QueueCoordinator& operator=(const QueueCoordinator&) = delete;

  // Installs the inbox handler: each offer is copied and received in a main-thread task.
  void start();

  QueuePolicy policy() const { return policy_; }
  // Stored at once under "dev.kelvo.queuePolicy".
  void setPolicy(QueuePolicy policy);

  // Acts on one offer; returns without waiting for the owner.
  void receive(const QueuedCommandsOffer& offer);

 private:
  void send(const QueuedCommandsOffer& offer, std::vector<std::string> accepted,
            std::vector<std::string> declined);

  Services services_;
  QueuePolicy policy_;
  std::shared_ptr<QueueCoordinator*> alive_;
};

}  // namespace kelvo
