#include "platform/backend.hpp"

namespace kelvo::platform {
namespace {

std::optional<std::string> optionValue(const std::vector<std::string>& args,
                                       std::string_view name) {
  std::optional<std::string> found;
  const std::string prefix = std::string(name) + "=";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i].rfind(prefix, 0) == 0) {
      found = args[i].substr(prefix.size());
    } else if (args[i] == name && i + 1 < args.size()) {
      found = args[++i];
    }
  }
  return found;
}

std::optional<std::string> envValue(const GetEnv& getEnv, const char* name) {
  const char* value = getEnv ? getEnv(name) : nullptr;
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

}  // namespace

std::string_view backendName(BackendKind kind) {
  return kind == BackendKind::sim ? "sim" : "linux";
}

Expected<BackendChoice, std::string> chooseBackend(const std::vector<std::string>& args,
                                                   const GetEnv& getEnv) {
  auto name = optionValue(args, "--backend");
  if (!name) name = envValue(getEnv, "KELVO_BACKEND");
  auto scenario = optionValue(args, "--scenario");
  if (!scenario) scenario = envValue(getEnv, "KELVO_SIM_SCENARIO");

  BackendChoice choice;
  if (!name) {
    choice.kind = BackendKind::linux_;
  } else if (*name == "sim") {
    choice.kind = BackendKind::sim;
  } else if (*name == "linux") {
    choice.kind = BackendKind::linux_;
  } else {
    return Unexpected(std::string("unknown backend \"") + *name + "\" (expected linux or sim)");
  }

  if (choice.kind == BackendKind::sim) {
    choice.scenarioPath = scenario;
    return choice;
  }
  if (scenario && name) {
    return Unexpected(std::string("a scenario file is only read by the sim backend"));
  }
  if (!envValue(getEnv, "DISPLAY")) {
    return Unexpected(std::string(
        "no display: set DISPLAY to the X display to use (DISPLAY=:0 for the first), or start "
        "with --backend=sim for the simulated desktop"));
  }
  return choice;
}

}  // namespace kelvo::platform
