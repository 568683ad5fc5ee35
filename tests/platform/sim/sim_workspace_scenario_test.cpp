#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/sim/sim_backend.hpp"

namespace kelvo::platform {
namespace {

TEST(SimWorkspaceScenario, SeedsApplicationsAndWindowsFrontToBack) {
  auto scenario = SimScenario::parse(R"({
    "apps": [
      {"pid": 10, "bundleId": "com.vault", "name": "Vault", "active": true},
      {"pid": 20, "bundleId": null}
    ],
    "windows": [
      {"pid": 10, "title": "Vault", "x": 10.5, "y": -20, "width": 300, "height": 200},
      {"id": 99, "pid": "self", "x": 0, "y": 0, "width": 50, "height": 50, "layer": 1000,
       "onScreen": false}
    ]
  })");
  ASSERT_TRUE(scenario) << scenario.error();
  SimBackend backend(*scenario);
  Workspace& workspace = backend.workspace();

  ASSERT_EQ(workspace.runningApplications().size(), 2u);
  EXPECT_EQ(workspace.frontmostApplication()->bundleId, "com.vault");
  EXPECT_EQ(workspace.application(20)->bundleId, std::nullopt);
  EXPECT_EQ(workspace.application(workspace.ownPid())->bundleId, "dev.kelvo.agent");

  const auto all = workspace.windows(false).value();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].id, 1u);  // position in the list when no id is given
  EXPECT_EQ(all[0].frame, (base::Rect{10.5, -20, 300, 200}));
  EXPECT_EQ(all[1].id, 99u);
  EXPECT_EQ(all[1].pid, ::getpid());
  EXPECT_EQ(all[1].layer, 1000);
  EXPECT_EQ(workspace.windows(true).value().size(), 1u);
}

TEST(SimWorkspaceScenario, NullWindowsMeansTheListCannotBeRead) {
  auto scenario = SimScenario::parse(R"({"windows": null})");
  ASSERT_TRUE(scenario) << scenario.error();
  SimBackend backend(*scenario);
  EXPECT_EQ(backend.workspace().windows(false), std::nullopt);
  EXPECT_EQ(SimBackend().workspace().windows(false), std::vector<WindowEntry>{});
}

TEST(SimWorkspaceScenario, RefusesMalformedSectionsNamingTheFault) {
  struct Case {
    const char* json;
    const char* message;
  };
  const Case cases[] = {
      {R"({"apps": {}})", "\"apps\" must be an array"},
      {R"({"apps": [{"name": "x"}]})", "apps[0]: \"pid\" is required"},
      {R"({"apps": [{"pid": 0}]})", "\"pid\" must be a whole number from 1 to 2147483647"},
      {R"({"apps": [{"pid": 2147483648}]})", "from 1 to 2147483647"},
      {R"({"apps": [{"pid": 1.5}]})", "from 1 to 2147483647"},
      {R"({"apps": [{"pid": 1}, {"pid": 1}]})", "apps[1]: the pid is listed twice"},
      {R"({"apps": [{"pid": 1, "active": true}, {"pid": 2, "active": true}]})",
       "only one application can be active"},
      {R"({"apps": [{"pid": 1, "bundleId": 5}]})", "\"bundleId\" must be a string or null"},
      {R"({"apps": [{"pid": 1, "bundle": "x"}]})", "unknown member \"bundle\""},
      {R"({"windows": {}})", "\"windows\" must be an array or null"},
      {R"({"windows": [{"width": 1}]})", "windows[0]: \"width\" and \"height\" are required"},
      {R"({"windows": [{"width": -1, "height": 1}]})", "\"width\" must not be below 0"},
      {R"({"windows": [{"x": "0", "width": 1, "height": 1}]})", "\"x\" must be a finite number"},
      {R"({"windows": [{"x": 1e999, "width": 1, "height": 1}]})", "\"x\" must be a finite number"},
      {R"({"windows": [{"pid": "me", "width": 1, "height": 1}]})", "or \"self\""},
      {R"({"windows": [{"id": 0, "width": 1, "height": 1}]})", "\"id\" must be a whole number"},
      {R"({"windows": [{"layer": 1e3, "width": 1, "height": 1}]})", "\"layer\" must be a whole"},
      {R"({"windows": [{"onScreen": 1, "width": 1, "height": 1}]})", "must be true or false"},
  };
  for (const auto& c : cases) {
    auto scenario = SimScenario::parse(c.json);
    ASSERT_FALSE(scenario) << c.json;
    EXPECT_NE(scenario.error().find(c.message), std::string::npos)
        << c.json << " -> " << scenario.error();
  }
}

}  // namespace
}  // namespace kelvo::platform
