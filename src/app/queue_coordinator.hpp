#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/executor.hpp"
#include "platform/settings_store.hpp"
#include "platform/user_notifications.hpp"
#include "protocol/queued_commands_offer.hpp"
#include "service/queue_policy.hpp"

namespace kelvo {

class AgentState;

// Decides what happens to the commands the service offers to run later: it tells the owner with
// a notification, applies the owner's standing policy (asks in a choice panel, accepts or
// declines everything), sends the decision and logs the outcome. It never runs a command itself.
//
// Main thread only. Each offer is handled on its own; several may wait for the owner at once.
class QueueCoordinator final {
 public:
  using SendDecision =
      std::function<void(const std::string& connectionId, std::vector<std::string> accepted,
                         std::vector<std::string> declined)>;

  // One question to the owner in a two-button panel without a remember box.
  struct Choice {
    std::string title;
    std::string detail;
    std::string allowTitle;
    std::string denyTitle;
    std::int64_t timeoutMs = 0;
  };
  // Declines from elsewhere (a notification's action) as the panel's deny button would; nothing
  // once the panel has answered.
  using DeclinePanel = std::function<void()>;
  // Shows the panel and calls the second argument once: true (allow), false (deny), or nothing
  // when it timed out or was closed. Returns the panel's DeclinePanel.
  using AskChoice = std::function<DeclinePanel(
      Choice, std::function<void(std::optional<bool> allowed)> answered)>;

  // The key of the notification's one action under "ask": declining, as the panel's deny button.
  // Running is answered in the panel alone, whose Run counts only once the owner can have read
  // it; a notification's action has no such hold.
  static constexpr const char* kDeclineAction = "decline";

  struct Services {
    AgentState& state;
    platform::SettingsStore& settings;
    platform::Executor main;
    const platform::WallClock& wall;
    // Sends "queued_commands_ack"; nothing is sent without it (no gateway client).
    SendDecision sendDecision = {};
    // none: no notifications.
    platform::UserNotifications* notifications = nullptr;
    // none: offers under "ask" stay unanswered.
    AskChoice askChoice = {};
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

  // The panel's question for `offer` at `now`: the first eight commands, each with its kind, and
  // how many more, waiting until the earliest expiry (5 to 600 s); its buttons run or decline
  // this offer.
  static Choice choice(const QueuedCommandsOffer& offer, base::WallTime now);

 private:
  // `panel`: the offer's panel under "ask", declined by the notification's action; null for a
  // notification without actions.
  void notify(const QueuedCommandsOffer& offer, std::shared_ptr<DeclinePanel> panel);
  void ask(const QueuedCommandsOffer& offer, std::vector<std::string> ids,
           const std::shared_ptr<DeclinePanel>& panel);
  void send(const QueuedCommandsOffer& offer, std::vector<std::string> accepted,
            std::vector<std::string> declined);

  Services services_;
  QueuePolicy policy_;
  std::shared_ptr<QueueCoordinator*> alive_;
};

}  // namespace kelvo
