#pragma once

#include <array>
#include <string_view>

#include "protocol/json_coding.hpp"

namespace kelvo {

// The method names of the protocol. The request-frame reader does not check a method against
// this list: the router answers names it does not serve itself.
enum class RPCMethod {
  actionsPerform,
  agentsUpdate,
  appsActivate,
  appsList,
  appsOpen,
  clipboardGet,
  clipboardSet,
  connectionGrant,
  connectionRevoke,
  connectionsNames,
  cursorPosition,
  displayInfo,
  filesDownload,
  filesUploadBegin,
  filesUploadChunk,
  filesUploadEnd,
  heartbeat,
  hello,
  permissionsGet,
  queueOffer,
  screenshot,
  shellRun,
  systemReboot,
  uiTree,
  urlsOpen,
  vncClose,
  vncOpen,
  windowsList,
};

constexpr auto rawValues(RPCMethod) {
  return std::to_array<std::string_view>({
      "actions.perform",   "agents.update",      "apps.activate",
      "apps.list",         "apps.open",          "clipboard.get",
      "clipboard.set",     "connection.grant",   "connection.revoke",
      "connections.names", "cursor.position",    "display.info",
      "files.download",    "files.upload.begin", "files.upload.chunk",
      "files.upload.end",  "heartbeat",          "hello",
      "permissions.get",   "queue.offer",        "screenshot",
      "shell.run",         "system.reboot",      "ui.tree",
      "urls.open",         "vnc.close",          "vnc.open",
      "windows.list",
  });
}

}  // namespace kelvo
