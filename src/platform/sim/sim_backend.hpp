#pragma once

#include "platform/backend.hpp"
#include "platform/sim/memory_secret_store.hpp"
#include "platform/sim/sim_accessibility.hpp"
#include "platform/sim/sim_applications.hpp"
#include "platform/sim/sim_desktop_permissions.hpp"
#include "platform/sim/sim_input_events.hpp"
#include "platform/sim/sim_login_session.hpp"
#include "platform/sim/sim_network_path.hpp"
#include "platform/sim/sim_pasteboard.hpp"
#include "platform/sim/sim_pause_hot_key.hpp"
#include "platform/sim/sim_pointer.hpp"
#include "platform/sim/sim_power_management.hpp"
#include "platform/sim/sim_press_targets.hpp"
#include "platform/sim/sim_question_panels.hpp"
#include "platform/sim/sim_scenario.hpp"
#include "platform/sim/sim_screen_grabber.hpp"
#include "platform/sim/sim_screens.hpp"
#include "platform/sim/sim_system_info.hpp"
#include "platform/sim/sim_user_notifications.hpp"
#include "platform/sim/sim_workspace.hpp"

namespace kelvo::platform {

// The simulated desktop: every service in memory, seeded from a scenario.
class SimBackend final : public Backend {
 public:
  explicit SimBackend(const SimScenario& scenario = {});

  BackendKind kind() const override { return BackendKind::sim; }
  MemorySecretStore& secretStore() override { return secrets_; }
  SimLoginSession& loginSession() override { return session_; }
  SimSystemInfo& systemInfo() override { return system_; }
  SimScreens& screens() override { return screens_; }
  SimPasteboard& pasteboard() override { return pasteboard_; }
  SimPauseHotKey& pauseHotKey() override { return hotKey_; }
  SimPowerManagement& powerManagement() override { return power_; }
  SimNetworkPathMonitor& networkPathMonitor() override { return network_; }
  SimDesktopPermissions& permissions() override { return permissions_; }
  SimWorkspace& workspace() override { return workspace_; }
  SimScreenGrabber& screenGrabber() override { return grabber_; }
  SimAccessibility& accessibility() override { return accessibility_; }
  SimPointer& pointer() override { return pointer_; }
  SimInputEvents& inputEvents() override { return inputEvents_; }
  SimPressTargets& pressTargets() override { return pressTargets_; }
  SimApplications& applications() override { return applications_; }
  SimUserNotifications& userNotifications() override { return notifications_; }
  // The question panels the program shows on this desktop; main thread only.
  SimQuestionPanels& questionPanels() { return panels_; }

 private:
  MemorySecretStore secrets_;
  SimLoginSession session_;
  SimSystemInfo system_;
  SimScreens screens_;
  SimPasteboard pasteboard_;
  SimPauseHotKey hotKey_;
  SimPowerManagement power_;
  SimNetworkPathMonitor network_;
  SimDesktopPermissions permissions_;
  SimWorkspace workspace_;
  SimScreenGrabber grabber_;
  SimAccessibility accessibility_;
  SimPointer pointer_;
  SimInputEvents inputEvents_{pointer_};
  SimPressTargets pressTargets_{workspace_};
  SimApplications applications_{workspace_};
  SimUserNotifications notifications_;
  SimQuestionPanels panels_{screens_};
};

}  // namespace kelvo::platform
