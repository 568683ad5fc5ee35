#include "app/queue_coordinator.hpp"

#include <algorithm>
#include <cmath>

#include <boost/asio/post.hpp>

#include "app/agent_state.hpp"
#include "base/uuid_text.hpp"
#include "platform/localization.hpp"
#include "protocol/queue_offer_inbox.hpp"
#include "service/queue_wording.hpp"

namespace kelvo {

namespace {

constexpr std::size_t kShownCommands = 8;
constexpr double kLongestWaitSeconds = 600;
constexpr double kShortestWaitSeconds = 5;

std::string title(const QueuedCommandsOffer& offer) {
  return L("queue.title", offer.platformName,
           QueueWording::waiting(static_cast<long long>(offer.commands.size())));
}

}  // namespace

QueueCoordinator::QueueCoordinator(Services services)
    : services_(std::move(services)),
      policy_(loadQueuePolicy(services_.settings)),
      alive_(std::make_shared<QueueCoordinator*>(this)) {}

QueueCoordinator::~QueueCoordinator() {
  alive_.reset();
  QueueOfferInbox::setHandler({});
}

void QueueCoordinator::start() {
  QueueOfferInbox::setHandler(
      [main = services_.main, alive = std::weak_ptr(alive_)](const QueuedCommandsOffer& offer) {
        boost::asio::post(main, [alive, offer] {
          if (auto coordinator = alive.lock()) (*coordinator)->receive(offer);
        });
      });
}

void QueueCoordinator::setPolicy(QueuePolicy policy) {
  policy_ = policy;
  saveQueuePolicy(policy, services_.settings);
}

void QueueCoordinator::receive(const QueuedCommandsOffer& offer) {
  std::vector<std::string> ids;
  ids.reserve(offer.commands.size());
  for (const auto& command : offer.commands) ids.push_back(command.commandId);
  if (ids.empty()) return;
  if (auto decision = immediateDecision(policy_, ids)) {
    notify(offer, nullptr);
    send(offer, std::move(decision->accepted), std::move(decision->declined));
    return;
  }
  auto panel = std::make_shared<DeclinePanel>();
  notify(offer, panel);
  ask(offer, std::move(ids), panel);
}

void QueueCoordinator::notify(const QueuedCommandsOffer& offer,
                              std::shared_ptr<DeclinePanel> panel) {
  auto* notifications = services_.notifications;
  if (notifications == nullptr) return;
  const char* bodyKey = "queue.notify.ask";
  if (policy_ == QueuePolicy::auto_) bodyKey = "queue.notify.auto";
  if (policy_ == QueuePolicy::never) bodyKey = "queue.notify.never";
  std::vector<platform::UserNotifications::Action> actions;
  platform::UserNotifications::Invoked invoked;
  if (panel) {
    actions = {{kDeclineAction, L("queue.decline")}};
    invoked = [panel](const std::string& key) {
      if (key == kDeclineAction && *panel) (*panel)();
    };
  }
  // The server's answer comes in a later turn of the main loop; the owner's offer may be gone.
  notifications->requestAuthorization([alive = std::weak_ptr(alive_), notifications,
                                       title = title(offer), body = L(bodyKey),
                                       actions = std::move(actions),
                                       invoked = std::move(invoked)](bool granted) mutable {
    if (alive.expired() || !granted) return;
    notifications->post(base::newUuidText(), title, body, std::move(actions), std::move(invoked));
  });
}

QueueCoordinator::Choice QueueCoordinator::choice(const QueuedCommandsOffer& offer,
                                                  base::WallTime now) {
  std::string detail;
  const std::size_t shown = std::min(offer.commands.size(), kShownCommands);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) detail += '\n';
    detail += "\u2022 " + QueueWording::command(offer.commands[i]);
  }
  if (offer.commands.size() > kShownCommands) {
    detail += '\n' + L("queue.andMore", static_cast<long long>(offer.commands.size() - shown));
  }
  double seconds = kLongestWaitSeconds;
  std::optional<base::WallTime> earliest;
  for (const auto& command : offer.commands) {
    if (command.expiresAt && (!earliest || *command.expiresAt < *earliest)) {
      earliest = command.expiresAt;
    }
  }
  if (earliest) seconds = std::chrono::duration<double>(*earliest - now).count();
  if (!std::isfinite(seconds)) seconds = kLongestWaitSeconds;
  seconds = std::clamp(seconds, kShortestWaitSeconds, kLongestWaitSeconds);
  return Choice{.title = title(offer),
                .detail = std::move(detail),
                .allowTitle = L("queue.run"),
                // Declines this offer only: not the standing policy's name.
                .denyTitle = L("queue.decline"),
                .timeoutMs = static_cast<std::int64_t>(seconds * 1000)};
}

void QueueCoordinator::ask(const QueuedCommandsOffer& offer, std::vector<std::string> ids,
                           const std::shared_ptr<DeclinePanel>& panel) {
  auto answered = [this, alive = std::weak_ptr(alive_), offer,
                   ids = std::move(ids)](std::optional<bool> allowed) {
    if (alive.expired()) return;
    if (!allowed) {
      services_.state.log(offer.platformName, L("activity.queueUnanswered"),
                          {.kind = ActivityKind::queue, .connectionId = offer.connectionId});
    } else if (*allowed) {
      send(offer, ids, {});
    } else {
      // Declines this offer only; the standing policy stays.
      send(offer, {}, ids);
    }
  };
  if (!services_.askChoice) {
    answered(std::nullopt);
    return;
  }
  *panel = services_.askChoice(choice(offer, services_.wall.now()), std::move(answered));
}

void QueueCoordinator::send(const QueuedCommandsOffer& offer, std::vector<std::string> accepted,
                            std::vector<std::string> declined) {
  const auto acceptedCount = static_cast<long long>(accepted.size());
  const auto declinedCount = static_cast<long long>(declined.size());
  if (services_.sendDecision) {
    services_.sendDecision(offer.connectionId, std::move(accepted), std::move(declined));
  }
  const std::string summary = acceptedCount > 0 ? L("activity.queueAccepted", acceptedCount)
                                                : L("activity.queueDeclined", declinedCount);
  services_.state.log(offer.platformName, summary,
                      {.kind = ActivityKind::queue, .connectionId = offer.connectionId});
}

}  // namespace kelvo
