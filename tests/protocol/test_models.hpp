#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "protocol/json_coding.hpp"

// Small models shaped like the real ones, for exercising the coding framework.
namespace kelvo::json::testing {

struct Permissions {
  bool accessibility = false;
  bool screenRecording = false;

  static constexpr auto jsonFields() {
    return std::tuple{field("accessibility", &Permissions::accessibility),
                      field("screenRecording", &Permissions::screenRecording)};
  }
  friend bool operator==(const Permissions&, const Permissions&) = default;
};

enum class Availability { asleep, noGUISession, ready, screenLocked };
constexpr auto rawValues(Availability) {
  return std::to_array<std::string_view>({"asleep", "no_gui_session", "ready", "screen_locked"});
}

struct Display {
  std::int64_t displayID = 0;
  std::int64_t heightPoints = 0;
  double scaleFactor = 0;
  std::int64_t widthPoints = 0;

  static constexpr auto jsonFields() {
    return std::tuple{
        field("displayId", &Display::displayID), field("heightPoints", &Display::heightPoints),
        field("scaleFactor", &Display::scaleFactor), field("widthPoints", &Display::widthPoints)};
  }
  friend bool operator==(const Display&, const Display&) = default;
};

// Required and optional fields of every kind.
struct Status {
  std::optional<std::string> appVersion;
  Availability availability = Availability::ready;
  std::optional<std::map<std::string, JSONAny>> details;
  std::optional<Display> display;
  std::optional<std::vector<Availability>> history;
  Permissions permissions;
  std::optional<Availability> previous;
  std::vector<std::string> tags;

  static constexpr auto jsonFields() {
    return std::tuple{
        field("appVersion", &Status::appVersion), field("availability", &Status::availability),
        field("details", &Status::details),       field("display", &Status::display),
        field("history", &Status::history),       field("permissions", &Status::permissions),
        field("previous", &Status::previous),     field("tags", &Status::tags)};
  }
  friend bool operator==(const Status&, const Status&) = default;
};

// A model that reads and writes itself instead of listing a field table.
struct Drag {
  double x = 0;
  double y = 0;
  std::optional<std::int64_t> durationMS;

  static Drag read(ObjectReader& reader) {
    return {.x = reader.required<double>("x"),
            .y = reader.required<double>("y"),
            .durationMS = reader.optional<std::int64_t>("durationMs")};
  }
  void write(ObjectWriter& writer) const {
    writer.field("x", x);
    writer.field("y", y);
    writer.field("durationMs", durationMS);
  }
  friend bool operator==(const Drag&, const Drag&) = default;
};

}  // namespace kelvo::json::testing
