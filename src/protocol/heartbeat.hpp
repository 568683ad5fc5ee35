#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "protocol/availability.hpp"
#include "protocol/json_coding.hpp"
#include "protocol/machine_status.hpp"

namespace kelvo {

// The mode the application runs in, as the heartbeat names it.
enum class MachineKind { cloud, connected, vm };

constexpr auto rawValues(MachineKind) {
  return std::to_array<std::string_view>({"cloud", "connected", "vm"});
}

// The owner's recording mode, as the heartbeat names it.
enum class RecordingEnum { local, off, share };

constexpr auto rawValues(RecordingEnum) {
  return std::to_array<std::string_view>({"local", "off", "share"});
}

// The main display in a heartbeat (same keys as DisplayInfo).
struct HeartbeatDisplay {
  std::int64_t displayID = 0;
  std::int64_t heightPoints = 0;
  double scaleFactor = 0;
  std::int64_t widthPoints = 0;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("displayId", &HeartbeatDisplay::displayID),
                      json::field("heightPoints", &HeartbeatDisplay::heightPoints),
                      json::field("scaleFactor", &HeartbeatDisplay::scaleFactor),
                      json::field("widthPoints", &HeartbeatDisplay::widthPoints)};
  }
  friend bool operator==(const HeartbeatDisplay&, const HeartbeatDisplay&) = default;
};

// The two permissions in a heartbeat (same keys as Permissions).
struct HeartbeatPermissions {
  bool accessibility = false;
  bool screenRecording = false;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("accessibility", &HeartbeatPermissions::accessibility),
                      json::field("screenRecording", &HeartbeatPermissions::screenRecording)};
  }
  friend bool operator==(const HeartbeatPermissions&, const HeartbeatPermissions&) = default;
};

// The strict model of the periodic status report. The report that is sent is HeartbeatReport
// (heartbeat_report.hpp): always fourteen keys, "display" null when unknown, never "cpu" or "os".
struct Heartbeat {
  std::string appVersion;
  Availability availability = Availability::ready;
  std::optional<std::string> computerName;
  std::optional<double> cpu;
  std::optional<double> diskFreeGB;
  std::optional<HeartbeatDisplay> display;
  std::optional<std::vector<std::string>> features;
  std::optional<std::vector<std::string>> grantedConnectionIDS;
  std::int64_t hiddenAppCount = 0;
  std::string macosVersion;
  std::optional<std::int64_t> memUsedMB;
  MachineKind mode = MachineKind::connected;
  std::optional<MachineOS> os;
  bool paused = false;
  HeartbeatPermissions permissions;
  std::optional<RecordingEnum> recording;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("appVersion", &Heartbeat::appVersion),
                      json::field("availability", &Heartbeat::availability),
                      json::field("computerName", &Heartbeat::computerName),
                      json::field("cpu", &Heartbeat::cpu),
                      json::field("diskFreeGb", &Heartbeat::diskFreeGB),
                      json::field("display", &Heartbeat::display),
                      json::field("features", &Heartbeat::features),
                      json::field("grantedConnectionIds", &Heartbeat::grantedConnectionIDS),
                      json::field("hiddenAppCount", &Heartbeat::hiddenAppCount),
                      json::field("macosVersion", &Heartbeat::macosVersion),
                      json::field("memUsedMb", &Heartbeat::memUsedMB),
                      json::field("mode", &Heartbeat::mode),
                      json::field("os", &Heartbeat::os),
                      json::field("paused", &Heartbeat::paused),
                      json::field("permissions", &Heartbeat::permissions),
                      json::field("recording", &Heartbeat::recording)};
  }
  friend bool operator==(const Heartbeat&, const Heartbeat&) = default;
};

}  // namespace kelvo
