// The method table: for every method of the protocol, the scope it needs, whether only the
// service sends it, and the handler that serves it. Preflight, dispatch and ScopePolicy all read
// it, so a new handler is its declaration and its row here, and a file of its own.
#include <cstddef>
#include <iterator>

#include "commands/rpc_router.hpp"
#include "commands/scope_policy.hpp"

// The handlers, each defined in the file named beside it.
namespace kelvo::handlers {

using platform::Task;
using Result = boost::json::value;

// rpc_router_service.cpp: what the service itself sends, and the permissions.
Task<Result> permissionsGet(RpcRouter& router, const RpcFrame& frame);
Task<Result> queueOffer(RpcRouter& router, const RpcFrame& frame);
Task<Result> connectionGrant(RpcRouter& router, const RpcFrame& frame);
Task<Result> connectionRevoke(RpcRouter& router, const RpcFrame& frame);
Task<Result> agentsUpdate(RpcRouter& router, const RpcFrame& frame);
Task<Result> connectionsNames(RpcRouter& router, const RpcFrame& frame);
// rpc_router_looks.cpp
Task<Result> screenshot(RpcRouter& router, const RpcFrame& frame);
Task<Result> uiTree(RpcRouter& router, const RpcFrame& frame);
Task<Result> displayInfo(RpcRouter& router, const RpcFrame& frame);
Task<Result> cursorPosition(RpcRouter& router, const RpcFrame& frame);
Task<Result> clipboardSet(RpcRouter& router, const RpcFrame& frame);
Task<Result> filesDownload(RpcRouter& router, const RpcFrame& frame);
// rpc_router_shell.cpp
Task<Result> shellRun(RpcRouter& router, const RpcFrame& frame);
Task<Result> filesUploadBegin(RpcRouter& router, const RpcFrame& frame);
Task<Result> clipboardGet(RpcRouter& router, const RpcFrame& frame);
// rpc_router_apps.cpp
Task<Result> appsOpen(RpcRouter& router, const RpcFrame& frame);
Task<Result> appsActivate(RpcRouter& router, const RpcFrame& frame);
Task<Result> appsList(RpcRouter& router, const RpcFrame& frame);
Task<Result> windowsList(RpcRouter& router, const RpcFrame& frame);
Task<Result> urlsOpen(RpcRouter& router, const RpcFrame& frame);
// rpc_router_actions.cpp
Task<Result> actionsPerform(RpcRouter& router, const RpcFrame& frame);

}  // namespace kelvo::handlers

namespace kelvo {

const RpcRouter::Method* RpcRouter::method(std::string_view name) {
  using M = RPCMethod;
  using S = AgentScope;
  namespace R = handlers;
  constexpr bool checked = false;
  constexpr bool service = true;
  constexpr std::nullopt_t none = std::nullopt;
  // One row per method, in the order RPCMethod declares them.
  static constexpr Method table[] = {
      {M::actionsPerform, S::input, checked, &R::actionsPerform},
      {M::agentsUpdate, none, service, &R::agentsUpdate},
      {M::appsActivate, S::input, checked, &R::appsActivate},
      {M::appsList, S::screen, checked, &R::appsList},
      {M::appsOpen, S::input, checked, &R::appsOpen},
      {M::clipboardGet, S::clipboard, checked, &R::clipboardGet},
      {M::clipboardSet, S::clipboard, checked, &R::clipboardSet},
      {M::connectionGrant, none, checked, &R::connectionGrant},
      {M::connectionRevoke, none, service, &R::connectionRevoke},
      {M::connectionsNames, none, service, &R::connectionsNames},
      {M::cursorPosition, S::screen, checked, &R::cursorPosition},
      {M::displayInfo, none, checked, &R::displayInfo},
      {M::filesDownload, S::files, checked, &R::filesDownload},
      {M::filesUploadBegin, S::files, checked, &R::filesUploadBegin},
      {M::filesUploadChunk, S::files, checked, nullptr},
      {M::filesUploadEnd, S::files, checked, nullptr},
      {M::heartbeat, none, checked, nullptr},
      {M::hello, none, checked, nullptr},
      {M::permissionsGet, none, checked, &R::permissionsGet},
      {M::queueOffer, none, checked, &R::queueOffer},
      {M::screenshot, S::screen, checked, &R::screenshot},
      {M::shellRun, S::shell, checked, &R::shellRun},
      {M::systemReboot, none, checked, nullptr},
      {M::uiTree, S::screen, checked, &R::uiTree},
      {M::urlsOpen, S::input, checked, &R::urlsOpen},
      {M::vncClose, none, checked, nullptr},
      {M::vncOpen, none, checked, nullptr},
      {M::windowsList, S::screen, checked, &R::windowsList},
  };
  static_assert(std::size(table) == rawValues(RPCMethod{}).size(), "one row per method");
  static_assert(
      [] {
        for (std::size_t i = 0; i < std::size(table); ++i) {
          if (table[i].method != static_cast<RPCMethod>(i)) return false;
        }
        return true;
      }(),
      "rows in the order RPCMethod declares them");

  const std::optional<RPCMethod> found = json::fromRawValue<RPCMethod>(name);
  if (!found) return nullptr;
  return &table[static_cast<std::size_t>(*found)];
}

std::optional<AgentScope> ScopePolicy::required(std::string_view method) {
  const RpcRouter::Method* row = RpcRouter::method(method);
  return row != nullptr ? row->scope : std::nullopt;
}

}  // namespace kelvo
