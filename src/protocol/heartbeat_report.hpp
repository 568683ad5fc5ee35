#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

#include "protocol/availability.hpp"
#include "protocol/heartbeat.hpp"
#include "protocol/permissions.hpp"

namespace kelvo {

// The status report the heartbeat sends: exactly fourteen keys, the optional ones of the
// Heartbeat model included. The heartbeat builder fills it; this type only writes it.
struct HeartbeatReport {
  // Always sent, in this order: the service messages "connections.names" and "agents.update".
  static constexpr std::array<std::string_view, 2> features{"connection_names", "agents"};

  std::string appVersion;
  std::string computerName;
  std::string macosVersion;
  std::string mode;  // raw value of the agent mode: "connected", "cloud" or "vm"
  Permissions permissions;
  bool paused = false;
  Availability availability = Availability::ready;
  std::int64_t hiddenAppCount = 0;
  std::optional<HeartbeatDisplay> display;  // written as null when unknown
  double diskFreeGb = 0;
  std::int64_t memUsedMb = 0;
  std::vector<std::string> grantedConnectionIds;
  RecordingEnum recording = RecordingEnum::off;

  // The "params" of the heartbeat frame. A value that cannot be written takes its fallback
  // instead of costing the whole report: a non-finite "diskFreeGb" is 0, a display whose scale
  // factor is not finite is null.
  boost::json::object params() const;

  friend bool operator==(const HeartbeatReport&, const HeartbeatReport&) = default;
};

// The text of the heartbeat frame {"method": "heartbeat", "params": report}, which has no "id".
// Nothing when the report cannot be written (text that is not UTF-8).
std::optional<std::string> heartbeatFrame(const HeartbeatReport& report);

}  // namespace kelvo
