#pragma once

#include "platform/backend.hpp"
#include "platform/sim/memory_secret_store.hpp"
#include "platform/sim/sim_login_session.hpp"
#include "platform/sim/sim_pasteboard.hpp"
#include "platform/sim/sim_scenario.hpp"
#include "platform/sim/sim_screens.hpp"
#include "platform/sim/sim_system_info.hpp"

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

 private:
  MemorySecretStore secrets_;
  SimLoginSession session_;
  SimSystemInfo system_;
  SimScreens screens_;
  SimPasteboard pasteboard_;
};

}  // namespace kelvo::platform
