#pragma once

#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include "base/expected.hpp"
#include "platform/sim/sim_accessibility.hpp"

namespace kelvo::platform {

// The "accessibility" section of a scenario file (docs/sim-scenario.md).
Expected<std::vector<SimAxApplication>, std::string> parseSimAccessibility(
    const boost::json::value& section);

}  // namespace kelvo::platform
