#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/expected.hpp"
#include "platform/desktop_permissions.hpp"
#include "platform/sim/sim_accessibility.hpp"
#include "platform/sim/sim_capture_script.hpp"
#include "platform/sim/sim_login_session.hpp"
#include "platform/sim/sim_screens.hpp"
#include "platform/sim/sim_system_info.hpp"
#include "platform/sim/sim_workspace_script.hpp"

namespace kelvo::platform {

// The starting state of the simulated desktop, read from a JSON file whose
// format is documented in docs/sim-scenario.md.
struct SimScenario {
  struct Secret {
    std::string service;
    std::string account;
    std::string value;
  };
  std::vector<Secret> secrets;

  // The login session the desktop starts with; nullopt: no graphical session.
  std::optional<LoginSessionRecord> session = kReadySessionRecord;

  // The computer's facts; an absent one is a query the system cannot answer.
  SimSystemInfo::Facts system;

  // The screens, main screen first; empty: no screen attached.
  std::vector<ScreenInfo> screens{kSimMainScreen};

  // The clipboard's plain text at start; nullopt: no text on it.
  std::optional<std::string> pasteboardText;

  // Accessibility and screen recording; both granted unless the file says not.
  DesktopAccess permissions{.accessibility = true, .screenRecording = true};

  // What a screen grab shows, or how it fails.
  SimCaptureScript capture;

  // The running applications and their windows.
  SimWorkspaceScript workspace;

  // The applications' accessibility trees.
  std::vector<SimAxApplication> accessibility;

  static Expected<SimScenario, std::string> parse(std::string_view json);
  static Expected<SimScenario, std::string> load(const std::string& path);
};

}  // namespace kelvo::platform
