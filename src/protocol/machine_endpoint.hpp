#pragma once

#include <string_view>

namespace kelvo::protocol {

// Paths of the service's endpoints, relative to the service base address: callers append them
// as path components, so none has a leading "/".
struct MachineEndpoint {
  MachineEndpoint() = delete;

  // The WebSocket of the gateway client.
  static constexpr std::string_view connect = "machines/connect";
  // The link coordinator posts a link token here...
  static constexpr std::string_view linkResolve = "machines/link/resolve";
  // ...and the granted scopes here.
  static constexpr std::string_view linkComplete = "machines/link/complete";
  // The recording uploader announces an upload,
  static constexpr std::string_view recordingCreate = "machines/recordings";
  // reports a finished upload,
  static constexpr std::string_view recordingComplete = "machines/recordings/complete";
  // and reports a connection's sharing choice.
  static constexpr std::string_view recordingSharing = "machines/recordings/sharing";
};

}  // namespace kelvo::protocol
