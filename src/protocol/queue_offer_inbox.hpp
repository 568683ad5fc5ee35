#pragma once

#include <functional>

#include "base/locked_box.hpp"
#include "protocol/queued_commands_offer.hpp"

namespace kelvo {

// The slot through which the request router, on its own executor, hands a queued-command offer
// to whoever acts on offers (the queue coordinator installs itself here at start). Process-wide,
// without instances. Every access takes the box's lock, which is never held while the handler
// runs, so a handler may read or replace the installed handler itself.
class QueueOfferInbox {
 public:
  // Takes one offer and returns at once; it must not wait for the owner.
  using Handler = std::function<void(const QueuedCommandsOffer&)>;

  QueueOfferInbox() = delete;

  // The installed handler; empty when none is.
  static Handler handler() { return handlerBox().value(); }
  // Replaces the installed handler; an empty one removes it.
  static void setHandler(Handler replacement) { handlerBox().set(std::move(replacement)); }

  // Calls the installed handler with `offer`, outside the lock. Without a handler the offer is
  // dropped and nothing is reported.
  static void deliver(const QueuedCommandsOffer& offer);

  // The box itself, empty at first.
  static LockedBox<Handler>& handlerBox();
};

}  // namespace kelvo
