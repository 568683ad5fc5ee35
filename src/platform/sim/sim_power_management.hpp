#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/power_assertion.hpp"

namespace kelvo::platform {

// Simulated power management: records every assertion taken and how many are
// held now. An assertion may outlive the manager. Thread-safe.
class SimPowerManagement final : public PowerManagement {
 public:
  SimPowerManagement();

  std::unique_ptr<PowerAssertion> preventIdleSleep(const std::string& name) override;

  // How many granted assertions exist now.
  int heldCount() const;
  // The names of all assertions asked for, granted or not, in order.
  std::vector<std::string> takenNames() const;
  // While set, requests are refused: their assertions hold nothing.
  void setRefusing(bool refusing);

 private:
  struct State;
  class Assertion;
  std::shared_ptr<State> state_;
};

}  // namespace kelvo::platform
