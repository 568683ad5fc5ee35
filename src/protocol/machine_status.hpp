#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "protocol/json_coding.hpp"

namespace kelvo {

// A machine's availability as the service records it; "unknown" when it has none.
enum class ReportedAvailability { asleep, noGUISession, ready, screenLocked, unknown };

constexpr auto rawValues(ReportedAvailability) {
  return std::to_array<std::string_view>(
      {"asleep", "no_gui_session", "ready", "screen_locked", "unknown"});
}

// `linux_` is "linux": `linux` is a predefined macro under GNU dialects.
enum class MachineOS { linux_, macos, windows };

constexpr auto rawValues(MachineOS) {
  return std::to_array<std::string_view>({"linux", "macos", "windows"});
}

// The main display of a machine the service knows (same keys as DisplayInfo).
struct DisplayClass {
  std::int64_t displayID = 0;
  std::int64_t heightPoints = 0;
  double scaleFactor = 0;
  std::int64_t widthPoints = 0;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("displayId", &DisplayClass::displayID),
                      json::field("heightPoints", &DisplayClass::heightPoints),
                      json::field("scaleFactor", &DisplayClass::scaleFactor),
                      json::field("widthPoints", &DisplayClass::widthPoints)};
  }
  friend bool operator==(const DisplayClass&, const DisplayClass&) = default;
};

// The two permissions of a machine the service knows (same keys as Permissions).
struct MachineStatusPermissions {
  bool accessibility = false;
  bool screenRecording = false;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("accessibility", &MachineStatusPermissions::accessibility),
                      json::field("screenRecording", &MachineStatusPermissions::screenRecording)};
  }
  friend bool operator==(const MachineStatusPermissions&,
                         const MachineStatusPermissions&) = default;
};

// The service's record of one machine.
struct MachineStatus {
  std::optional<std::string> appVersion;
  ReportedAvailability availability = ReportedAvailability::unknown;
  std::optional<DisplayClass> display;
  std::int64_t hiddenAppCount = 0;
  std::optional<std::string> lastSeenAt;  // ISO 8601 text, not parsed
  std::optional<std::string> macosVersion;
  bool online = false;
  MachineOS os = MachineOS::macos;
  bool paused = false;
  MachineStatusPermissions permissions;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("appVersion", &MachineStatus::appVersion),
                      json::field("availability", &MachineStatus::availability),
                      json::field("display", &MachineStatus::display),
                      json::field("hiddenAppCount", &MachineStatus::hiddenAppCount),
                      json::field("lastSeenAt", &MachineStatus::lastSeenAt),
                      json::field("macosVersion", &MachineStatus::macosVersion),
                      json::field("online", &MachineStatus::online),
                      json::field("os", &MachineStatus::os),
                      json::field("paused", &MachineStatus::paused),
                      json::field("permissions", &MachineStatus::permissions)};
  }
  friend bool operator==(const MachineStatus&, const MachineStatus&) = default;
};

}  // namespace kelvo
