// Scenario files of the simulated desktop through their reader. Nothing may crash, hang or
// leak: a file that does not describe a desktop is refused with a message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/sim/sim_scenario.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto scenario = kelvo::platform::SimScenario::parse(text);
  if (!scenario && scenario.error().empty()) std::abort();
  return 0;
}
