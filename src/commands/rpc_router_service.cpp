// The requests the service sends about the link itself (revocations, names, live agents, queue
// offers), and the permissions.
#include <map>
#include <string>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "commands/rpc_router.hpp"
#include "protocol/json_coding.hpp"
#include "protocol/queue_offer_inbox.hpp"
#include "protocol/request_params.hpp"

namespace kelvo::handlers {

namespace {

namespace param = protocol::param;
using platform::Task;

boost::json::value ok() {
  return boost::json::object{{"ok", true}};
}

}  // namespace

Task<boost::json::value> permissionsGet(RpcRouter& router, const RpcFrame&) {
  co_return json::toJson(router.permissions());
}

Task<boost::json::value> queueOffer(RpcRouter&, const RpcFrame& frame) {
  // Parameters that do not form an offer are the service's fault, not the agent's request.
  const std::optional<QueuedCommandsOffer> offer = QueuedCommandsOffer::parse(frame.params);
  if (!offer) refuse(AgentError::internalError);
  // The decision follows later as an event; this reply only confirms receipt.
  QueueOfferInbox::deliver(*offer);
  co_return boost::json::object{{"received", true}};
}

Task<boost::json::value> connectionGrant(RpcRouter&, const RpcFrame&) {
  // Only the owner grants, through the link flow.
  refuse(AgentError::scopeDenied);
  co_return nullptr;
}

Task<boost::json::value> connectionRevoke(RpcRouter& router, const RpcFrame& frame) {
  // The id to revoke is a parameter; the frame's own connection id is not used.
  if (const std::optional<std::string_view> id = param::string(frame.params, "connectionId")) {
    const std::string revoked(*id);
    co_await router.onMain([&](RouterState& state) { state.revoke(revoked); });
  }
  co_return ok();
}

Task<boost::json::value> agentsUpdate(RpcRouter& router, const RpcFrame& frame) {
  // Decoded here, so the main thread only takes the finished picture. Params that do not read
  // as a picture count as the empty one.
  ComputerAgents agents = ComputerAgents::parse(frame.params, router.now());
  co_await router.onMain([&](RouterState& state) { state.updateLiveAgents(std::move(agents)); });
  co_return ok();
}

Task<boost::json::value> connectionsNames(RpcRouter& router, const RpcFrame& frame) {
  const boost::json::array& connections = param::requireArray(frame.params, "connections");
  std::map<std::string, std::string> names;
  for (const boost::json::value& element : connections) {
    const boost::json::object* entry = element.if_object();
    if (entry == nullptr) throw protocol::InvalidRequest();
    const auto id = param::string(*entry, "connectionId");
    const auto name = param::string(*entry, "platformName");
    // A later entry for the same id replaces an earlier one; incomplete entries are skipped.
    if (id && name) names.insert_or_assign(std::string(*id), std::string(*name));
  }
  co_await router.onMain([&](RouterState& state) { state.renameConnections(names); });
  co_return ok();
}

}  // namespace kelvo::handlers
