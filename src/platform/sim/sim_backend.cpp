#include "platform/sim/sim_backend.hpp"

namespace kelvo::platform {

SimBackend::SimBackend(const SimScenario& scenario)
    : session_(scenario.session),
      system_(scenario.system),
      screens_(scenario.screens),
      pasteboard_(scenario.pasteboardText),
      permissions_(scenario.permissions),
      workspace_(scenario.workspace.apps, scenario.workspace.windows),
      grabber_(screens_, scenario.capture),
      accessibility_(scenario.accessibility) {
  for (const auto& secret : scenario.secrets) {
    secrets_.put(secret.service, secret.account, secret.value);
  }
}

}  // namespace kelvo::platform
