#include "protocol/queue_offer_inbox.hpp"

namespace kelvo {

LockedBox<QueueOfferInbox::Handler>& QueueOfferInbox::handlerBox() {
  static LockedBox<Handler> box{Handler{}};
  return box;
}

void QueueOfferInbox::deliver(const QueuedCommandsOffer& offer) {
  const Handler current = handler();
  if (current) current(offer);
}

}  // namespace kelvo
