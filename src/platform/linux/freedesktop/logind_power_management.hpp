#pragma once

#include <memory>

#include "platform/power_assertion.hpp"

class QDBusConnection;

namespace kelvo::platform {

// Keeps the computer awake with a systemd-logind inhibitor lock: an "idle"
// lock in "block" mode, taken by Manager.Inhibit and held as the file
// descriptor logind returns, which is closed when the assertion is destroyed.
// Without a bus, without logind, or when logind refuses, the assertion holds
// nothing.
//
// preventIdleSleep() blocks for at most a few seconds; call it on the main
// thread once the QCoreApplication exists. Assertions may outlive the manager.
class LogindPowerManagement final : public PowerManagement {
 public:
  LogindPowerManagement();  // on the system bus
  explicit LogindPowerManagement(const QDBusConnection& bus);
  ~LogindPowerManagement() override;
  LogindPowerManagement(const LogindPowerManagement&) = delete;
  LogindPowerManagement& operator=(const LogindPowerManagement&) = delete;

  std::unique_ptr<PowerAssertion> preventIdleSleep(const std::string& name) override;

 private:
  std::unique_ptr<QDBusConnection> bus_;
};

}  // namespace kelvo::platform
