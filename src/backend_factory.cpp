#include "backend_factory.hpp"

#include "platform/linux/linux_backend.hpp"
#include "platform/sim/sim_backend.hpp"

namespace kelvo {

Expected<std::unique_ptr<platform::Backend>, std::string> makeBackend(
    const platform::BackendChoice& choice) {
  using Result = std::unique_ptr<platform::Backend>;
  if (choice.kind == platform::BackendKind::linux_) {
    return Result(std::make_unique<platform::LinuxBackend>());
  }
  platform::SimScenario scenario;
  if (choice.scenarioPath) {
    auto loaded = platform::SimScenario::load(*choice.scenarioPath);
    if (!loaded) return Unexpected(loaded.error());
    scenario = std::move(*loaded);
  }
  return Result(std::make_unique<platform::SimBackend>(scenario));
}

}  // namespace kelvo
