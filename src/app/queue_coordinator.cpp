#include "app/queue_coordinator.hpp"

#include <boost/asio/post.hpp>

#include "app/agent_state.hpp"
#include "platform/localization.hpp"
#include "protocol/queue_offer_inbox.hpp"

namespace kelvo {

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
    send(offer, std::move(decision->accepted), std::move(decision->declined));
    return;
  }
  services_.state.log(offer.platformName, L("activity.queueUnanswered"),
                      {.kind = ActivityKind::queue, .connectionId = offer.connectionId});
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
