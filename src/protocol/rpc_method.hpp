#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "protocol/json_coding.hpp"

namespace kelvo {

// The method names of the protocol, one row each: the enumerator and its name on the wire. The
// enumeration and its raw values are both made from this one list, so they cannot drift apart.
// The request-frame reader does not check a method against it: the router answers names it
// does not serve itself.
// clang-format off
#define KELVO_RPC_METHODS(row)                \
  row(actionsPerform, "actions.perform")      \
  row(agentsUpdate, "agents.update")          \
  row(appsActivate, "apps.activate")          \
  row(appsList, "apps.list")                  \
  row(appsOpen, "apps.open")                  \
  row(clipboardGet, "clipboard.get")          \
  row(clipboardSet, "clipboard.set")          \
  row(connectionGrant, "connection.grant")    \
  row(connectionRevoke, "connection.revoke")  \
  row(connectionsNames, "connections.names")  \
  row(cursorPosition, "cursor.position")      \
  row(displayInfo, "display.info")            \
  row(filesDownload, "files.download")        \
  row(filesUploadBegin, "files.upload.begin") \
  row(filesUploadChunk, "files.upload.chunk") \
  row(filesUploadEnd, "files.upload.end")     \
  row(heartbeat, "heartbeat")                 \
  row(hello, "hello")                         \
  row(permissionsGet, "permissions.get")      \
  row(queueOffer, "queue.offer")              \
  row(screenshot, "screenshot")               \
  row(shellRun, "shell.run")                  \
  row(systemReboot, "system.reboot")          \
  row(uiTree, "ui.tree")                      \
  row(urlsOpen, "urls.open")                  \
  row(vncClose, "vnc.close")                  \
  row(vncOpen, "vnc.open")                    \
  row(windowsList, "windows.list")
// clang-format on

#define KELVO_RPC_METHOD_CASE(name, wire) name,
enum class RPCMethod { KELVO_RPC_METHODS(KELVO_RPC_METHOD_CASE) };
#undef KELVO_RPC_METHOD_CASE

#define KELVO_RPC_METHOD_NAME(name, wire) wire,
constexpr auto rawValues(RPCMethod) {
  return std::to_array<std::string_view>({KELVO_RPC_METHODS(KELVO_RPC_METHOD_NAME)});
}
#undef KELVO_RPC_METHOD_NAME
#undef KELVO_RPC_METHODS

// A name read from the wire picks one method only.
static_assert(
    [] {
      const auto names = rawValues(RPCMethod{});
      for (std::size_t i = 0; i < names.size(); ++i) {
        for (std::size_t j = i + 1; j < names.size(); ++j) {
          if (names[i] == names[j]) return false;
        }
      }
      return true;
    }(),
    "method names are unique");

}  // namespace kelvo
