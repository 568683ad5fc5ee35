#include <map>

#include <gtest/gtest.h>

#include "platform/backend.hpp"

namespace kelvo::platform {
namespace {

struct Case {
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::optional<BackendKind> kind;  // nothing: an error
  std::optional<std::string> scenario;
};

TEST(BackendChoice, FromArgumentsEnvironmentAndDisplay) {
  const std::vector<Case> cases = {
      {{}, {{"DISPLAY", ":1"}}, BackendKind::linux_, {}},
      {{}, {}, std::nullopt, {}},  // no display and no choice
      {{"--backend=sim"}, {}, BackendKind::sim, {}},
      {{"--backend", "sim", "--scenario", "/s.json"}, {}, BackendKind::sim, "/s.json"},
      {{},
       {{"KELVO_BACKEND", "sim"}, {"KELVO_SIM_SCENARIO", "/e.json"}},
       BackendKind::sim,
       "/e.json"},
      {{"--backend=linux"}, {{"KELVO_BACKEND", "sim"}, {"DISPLAY", ":0"}}, BackendKind::linux_, {}},
      {{"--backend=mac"}, {{"DISPLAY", ":0"}}, std::nullopt, {}},
      {{"--backend=linux", "--scenario=/s.json"}, {{"DISPLAY", ":0"}}, std::nullopt, {}},
      {{"--backend=linux"}, {{"DISPLAY", ""}}, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    auto env = [&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    auto choice = chooseBackend(c.args, env);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ASSERT_EQ(choice.hasValue(), c.kind.has_value());
    if (!c.kind) {
      EXPECT_FALSE(choice.error().empty());
      continue;
    }
    EXPECT_EQ(choice->kind, *c.kind);
    EXPECT_EQ(choice->scenarioPath, c.scenario);
  }
}

}  // namespace
}  // namespace kelvo::platform
