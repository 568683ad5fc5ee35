#pragma once

#include <array>
#include <string_view>

#include "protocol/json_coding.hpp"

namespace kelvo {

// What an activity-log entry is about. The first four are agent activity.
enum class ActivityKind {
  actions,     // a performed list of input actions
  terminal,    // a shell command
  screen,      // an agent looked at the screen
  queue,       // commands queued while the computer was away
  mac,         // availability changes
  server,      // the connection to the service
  connection,  // connections granted, revoked, forgotten
  recording,
  update,
  system,
};

constexpr auto rawValues(ActivityKind) {
  return std::to_array<std::string_view>({"actions", "terminal", "screen", "queue", "mac", "server",
                                          "connection", "recording", "update", "system"});
}

inline constexpr std::array<ActivityKind, 10> allActivityKinds{
    ActivityKind::actions,    ActivityKind::terminal,  ActivityKind::screen,
    ActivityKind::queue,      ActivityKind::mac,       ActivityKind::server,
    ActivityKind::connection, ActivityKind::recording, ActivityKind::update,
    ActivityKind::system};

// True for actions, terminal, screen and queue.
constexpr bool isAgent(ActivityKind kind) {
  return kind == ActivityKind::actions || kind == ActivityKind::terminal ||
         kind == ActivityKind::screen || kind == ActivityKind::queue;
}

// A stored kind: one of the ten raw values gives its case; any other text
// (a kind written by a newer version) reads as system.
ActivityKind activityKindFromStored(std::string_view raw);

// The kind of an entry that has none: system when the platform name is the
// text of "activity.system", actions otherwise.
ActivityKind guessActivityKind(std::string_view platformName);

}  // namespace kelvo
