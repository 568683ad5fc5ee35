#include "app/update/installed_update_backend.hpp"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace kelvo {
namespace {

// What the package manager leaves on disk while version 1.9 runs, looked at by each check.
TEST(InstalledUpdateBackendTest, ReportsEachLaterInstalledVersionOnce) {
  testing::TempDir dir("kelvo-installed-update");
  const auto program = dir.write("KelvoAgent", "program");
  InstalledUpdateBackend backend(program, "1.9");
  std::vector<std::string> reported;
  const auto install = [&](const std::string& version) {
    dir.write("KelvoAgent.info.json", R"({"CFBundleShortVersionString": ")" + version + "\"}");
  };

  install("1.9");
  int ended = 0;
  backend.start([&](std::string version) { reported.push_back(std::move(version)); },
                [&](std::optional<std::string> problem) { ended += problem ? 100 : 1; });
  EXPECT_TRUE(reported.empty()) << "the running version is not an update";
  install("1.10");
  backend.checkNow();
  backend.checkNow();
  EXPECT_EQ(reported, std::vector<std::string>{"1.10"});
  install("1.8");
  backend.checkNow();
  install("1.11");
  backend.checkNow();
  EXPECT_EQ(reported, (std::vector<std::string>{"1.10", "1.11"}));
  EXPECT_EQ(ended, 5) << "every look ends, none fails";
}

}  // namespace
}  // namespace kelvo
