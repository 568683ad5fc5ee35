#include "platform/bundle_info.hpp"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>
#include <kelvo_version.hpp>

#include "support/temp_dir.hpp"

namespace kelvo::platform {
namespace {

namespace fs = std::filesystem;

class BundleInfoTest : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, const std::string& text) {
    return temp_.write(name, text);
  }

  kelvo::testing::TempDir temp_{"kelvo-info"};
  const fs::path& root_ = temp_.path();
};

TEST_F(BundleInfoTest, OverrideKeysReplaceTheBundlesOwn) {
  const auto bundle = write("bundle.json", R"({"CFBundleShortVersionString": "1.2.3",
      "KelvoGatewayURL": "wss://gateway.example", "KelvoConsoleURL": "https://console.example"})");
  const auto override = write("override.json", R"({"KelvoGatewayURL": "ws://127.0.0.1:4100",
      "KelvoUpdatePublicKey": "key", "Extra": [1, 2]})");
  const BundleInfo info(bundle, override);
  EXPECT_EQ(info.string("KelvoGatewayURL"), "ws://127.0.0.1:4100");
  EXPECT_EQ(info.string("KelvoConsoleURL"), "https://console.example");
  EXPECT_EQ(info.shortVersion(), "1.2.3");
  EXPECT_TRUE(info.isUpdateConfigured());
  EXPECT_EQ(info.value("Extra"), boost::json::value(boost::json::array{1, 2}));
  EXPECT_EQ(info.string("Extra"), std::nullopt);
  EXPECT_EQ(info.value("Absent"), std::nullopt);
}

TEST_F(BundleInfoTest, MissingOrUnreadableFilesReadAsEmpty) {
  const auto bundle = write("bundle.json", R"({"KelvoGatewayURL": "wss://gateway.example"})");
  for (const std::string bad : {"not json", "[1]", "{\"a\": 1", ""}) {
    const auto override = write("override.json", bad);
    EXPECT_EQ(BundleInfo(bundle, override).string("KelvoGatewayURL"), "wss://gateway.example")
        << bad;
    const BundleInfo broken(override, root_ / "missing.json");
    EXPECT_TRUE(broken.entries().empty()) << bad;
    EXPECT_EQ(broken.shortVersion(), kAppVersion);
    EXPECT_FALSE(broken.isUpdateConfigured());
  }
  EXPECT_TRUE(BundleInfo(root_).entries().empty());  // a folder, not a file
}

TEST_F(BundleInfoTest, UpdateKeyAndVersionNeedNonEmptyTexts) {
  const std::vector<std::pair<std::string, bool>> keys = {
      {R"({})", false},
      {R"({"KelvoUpdatePublicKey": ""})", false},
      {R"({"KelvoUpdatePublicKey": " "})", true},
      {R"({"KelvoUpdatePublicKey": 5})", false},
      {R"({"KelvoUpdatePublicKey": null})", false}};
  for (const auto& [text, configured] : keys) {
    EXPECT_EQ(BundleInfo(write("info.json", text)).isUpdateConfigured(), configured) << text;
  }
  for (const std::string text :
       {R"({"CFBundleShortVersionString": ""})", R"({"CFBundleShortVersionString": 2})"}) {
    EXPECT_EQ(BundleInfo(write("info.json", text)).shortVersion(), kAppVersion) << text;
  }
}

TEST(BundleInfoFile, TheBuildWritesItBesideTheProgram) {
  const BundleInfo info(fs::path(KELVO_BINARY_DIR) / BundleInfo::kInfoFileName);
  EXPECT_EQ(info.string("CFBundleIdentifier"), "dev.kelvo.agent");
  // The build's version: the release version, then the commit's when git knows it
  // (tests/install/check_version.sh checks the rest).
  const std::string version = info.string("CFBundleShortVersionString").value_or("");
  EXPECT_TRUE(version == kAppVersion || version.starts_with(std::string(kAppVersion) + "+"))
      << version;

  const fs::path self = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(BundleInfo::defaultInfoFile(), self.parent_path() / "KelvoAgent.info.json");
}

TEST_F(BundleInfoTest, ReportedVersionIsTheBundleTextElseZeros) {
  struct Case {
    const char* info;
    const char* version;
  };
  const Case cases[] = {
      {R"({"CFBundleShortVersionString": "1.8.0"})", "1.8.0"},
      {R"({})", "0.0.0"},
      {R"({"CFBundleShortVersionString": 1.8})", "0.0.0"},
      {R"({"CFBundleShortVersionString": null})", "0.0.0"},
      {"not json", "0.0.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BundleInfo(write("info.json", c.info)).reportedVersion(), c.version) << c.info;
  }
}

}  // namespace
}  // namespace kelvo::platform
