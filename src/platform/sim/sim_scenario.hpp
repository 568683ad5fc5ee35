#pragma once

#include <string>
#include <vector>

#include "platform/expected.hpp"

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

  static Expected<SimScenario, std::string> parse(std::string_view json);
  static Expected<SimScenario, std::string> load(const std::string& path);
};

}  // namespace kelvo::platform
