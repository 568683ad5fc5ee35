#include "app/update/program_install.hpp"

#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include "support/temp_dir.hpp"

namespace kelvo {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A running program in a "build" folder and an install location in a scratch prefix.
class ProgramInstallTest : public ::testing::Test {
 protected:
  ProgramInstallTest() {
    fs::create_directories(build);
    std::ofstream(build / "KelvoAgent") << "new program";
    std::ofstream(build / "KelvoAgent.info.json") << R"({"CFBundleShortVersionString":"2"})";
  }
  void installOld() {
    fs::create_directories(installed.parent_path());
    std::ofstream(installed) << "old program";
    std::ofstream(installedInfo) << R"({"CFBundleShortVersionString":"1"})";
  }
  // Nothing but the installed files is left in the install folder.
  std::size_t filesInInstallFolder() const {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(installed.parent_path()))
      ++count;
    return count;
  }

  testing::TempDir dir{"kelvo-install"};
  fs::path build = dir.path() / "build";
  fs::path installed = dir.path() / "prefix/libexec/kelvo-agent/KelvoAgent";
  fs::path installedInfo = dir.path() / "prefix/libexec/kelvo-agent/KelvoAgent.info.json";
};

TEST_F(ProgramInstallTest, InstallsIntoAnEmptyPrefixAndReplacesAnOlderCopy) {
  for (const bool withOld : {false, true}) {
    SCOPED_TRACE(withOld ? "over an older copy" : "fresh");
    fs::remove_all(dir.path() / "prefix");
    if (withOld) installOld();
    ASSERT_TRUE(ProgramInstall::install(build / "KelvoAgent", installed));
    EXPECT_EQ(contents(installed), "new program");
    EXPECT_EQ(contents(installedInfo), R"({"CFBundleShortVersionString":"2"})");
    EXPECT_EQ(fs::status(installed).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                  fs::perms::others_read | fs::perms::others_exec);
    EXPECT_EQ(filesInInstallFolder(), 2u) << "no temporary or replaced file is left";
  }
}

// Every failure leaves the installed copy as it was and no temporary file behind.
TEST_F(ProgramInstallTest, FailuresLeaveTheInstalledCopyAsItWas) {
  struct Case {
    const char* name;
    // Spoils the build folder.
    std::function<void(const fs::path& build)> arrange;
    // Fails the renames from the n-th on (1-based); 0: none fails.
    int failRenamesFrom;
  };
  const Case cases[] = {
      {"program missing", [](const fs::path& b) { fs::remove(b / "KelvoAgent"); }, 0},
      {"info file missing", [](const fs::path& b) { fs::remove(b / "KelvoAgent.info.json"); }, 0},
      {"program is a folder",
       [](const fs::path& b) {
         fs::remove(b / "KelvoAgent");
         fs::create_directory(b / "KelvoAgent");
       },
       0},
      {"info swap fails", [](const fs::path&) {}, 1},
      {"program swap fails after the info swap", [](const fs::path&) {}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(build);
    fs::remove_all(dir.path() / "prefix");
    fs::create_directories(build);
    std::ofstream(build / "KelvoAgent") << "new program";
    std::ofstream(build / "KelvoAgent.info.json") << R"({"CFBundleShortVersionString":"2"})";
    installOld();
    c.arrange(build);
    int calls = 0;
    const auto rename = [&](const fs::path& from, const fs::path& to, unsigned flags) {
      ++calls;
      // Undoing is never refused: only the forward swaps fail.
      if (c.failRenamesFrom > 0 && calls >= c.failRenamesFrom && calls <= 2) {
        errno = EIO;
        return -1;
      }
      return ProgramInstall::systemRename(from, to, flags);
    };
    EXPECT_FALSE(ProgramInstall::install(build / "KelvoAgent", installed, rename));
    EXPECT_EQ(contents(installed), "old program");
    EXPECT_EQ(contents(installedInfo), R"({"CFBundleShortVersionString":"1"})");
    EXPECT_EQ(filesInInstallFolder(), 2u);
  }
}

TEST_F(ProgramInstallTest, AFileWhereTheFolderBelongsFailsTheInstall) {
  fs::create_directories(dir.path() / "prefix/libexec");
  std::ofstream(dir.path() / "prefix/libexec/kelvo-agent") << "in the way";
  EXPECT_FALSE(ProgramInstall::install(build / "KelvoAgent", installed));
  EXPECT_EQ(contents(dir.path() / "prefix/libexec/kelvo-agent"), "in the way");
}

}  // namespace
}  // namespace kelvo
