// The method table: for every method of the protocol, the scope it needs, whether only the
// service sends it, and the handler that serves it. Preflight, dispatch and ScopePolicy all read
// it, so a new handler is one row here.
#include <cstddef>
#include <iterator>

#include "commands/rpc_router.hpp"
#include "commands/scope_policy.hpp"

namespace kelvo {

const RpcRouter::Method* RpcRouter::method(std::string_view name) {
  using M = RPCMethod;
  using S = AgentScope;
  using R = RpcRouter;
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
