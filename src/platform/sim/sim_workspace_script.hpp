#pragma once

#include <optional>
#include <string>
#include <vector>

#include <boost/json/fwd.hpp>

#include "base/expected.hpp"
#include "platform/workspace.hpp"

namespace kelvo::platform {

// The running applications and windows of the simulated desktop (scenario sections "apps" and
// "windows", documented in docs/sim-scenario.md).
struct SimWorkspaceScript {
  std::vector<RunningApplication> apps;
  // Front to back; nullopt: the window list cannot be read.
  std::optional<std::vector<WindowEntry>> windows = std::vector<WindowEntry>{};

  // Read one section into the script; the message names the offending member.
  static Expected<std::vector<RunningApplication>, std::string> parseApps(
      const boost::json::value& section);
  static Expected<std::optional<std::vector<WindowEntry>>, std::string> parseWindows(
      const boost::json::value& section);
};

}  // namespace kelvo::platform
