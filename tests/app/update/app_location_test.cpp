#include "app/update/app_location.hpp"

#include <compare>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

using AppLocation::Verdict;

const std::filesystem::path kInstalled = "/usr/local/libexec/kelvo-agent/KelvoAgent";

TEST(AppLocationTest, VerdictTable) {
  struct Case {
    const char* program;
    const char* ours;
    std::optional<std::string> installed;
    Verdict expected;
  };
  const Case cases[] = {
      // The installed program itself is fine whatever the versions.
      {"/usr/local/libexec/kelvo-agent/KelvoAgent", "1.0", std::nullopt, Verdict::fine},
      {"/usr/local/libexec/kelvo-agent/KelvoAgent", "2.0", "1.0", Verdict::fine},
      {"/usr/local/libexec/kelvo-agent/../kelvo-agent/KelvoAgent", "1.0", "9", Verdict::fine},
      // Elsewhere: no installed copy or an older one offers the move.
      {"/home/o/src/build/KelvoAgent", "0.1.0", std::nullopt, Verdict::offerMove},
      {"/home/o/Downloads/KelvoAgent", "1.10", "1.9", Verdict::offerMove},
      {"/home/o/Downloads/KelvoAgent", "1.9", "1.10", Verdict::openInstalledCopy},
      {"/home/o/Downloads/KelvoAgent", "1.9", "1.9", Verdict::openInstalledCopy},
      {"/home/o/Downloads/KelvoAgent", "1.9", "1.09", Verdict::openInstalledCopy},
      {"/home/o/Downloads/KelvoAgent", "0", "", Verdict::offerMove},
      // A copy of the same name beside the installed one is still misplaced.
      {"/usr/local/libexec/kelvo-agent/KelvoAgent.new", "1", "1", Verdict::openInstalledCopy},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AppLocation::verdict(c.program, kInstalled, c.ours, c.installed), c.expected)
        << c.program << " ours " << c.ours << " installed " << c.installed.value_or("(none)");
  }
}

// The package installs under /usr whatever prefix the build was configured for: its program
// is in place there, and every other program is judged against the configured prefix.
TEST(AppLocationTest, PackagedProgramIsInstalledWhateverTheConfiguredPrefix) {
  const std::filesystem::path packaged = "/usr/libexec/kelvo-agent/KelvoAgent";
  EXPECT_EQ(AppLocation::installedProgramFor(packaged, kInstalled, packaged), packaged);
  EXPECT_EQ(AppLocation::installedProgramFor("/usr/libexec/kelvo-agent/./KelvoAgent", kInstalled,
                                             packaged),
            packaged);
  EXPECT_EQ(AppLocation::installedProgramFor("/home/o/build/KelvoAgent", kInstalled, packaged),
            kInstalled);
  EXPECT_EQ(AppLocation::installedProgramFor(kInstalled, kInstalled, packaged), kInstalled);
}

TEST(AppLocationTest, ComparesDigitRunsByValueAndTheRestAsText) {
  struct Case {
    const char* a;
    const char* b;
    std::weak_ordering expected;
  };
  const Case cases[] = {
      {"1.9", "1.10", std::weak_ordering::less},
      {"1.10", "1.9", std::weak_ordering::greater},
      {"2.0", "10.0", std::weak_ordering::less},
      {"1.2.3", "1.2.3", std::weak_ordering::equivalent},
      {"1.2", "1.2.0", std::weak_ordering::less},
      {"007", "7", std::weak_ordering::equivalent},
      {"1.0b2", "1.0b10", std::weak_ordering::less},
      {"1.0a", "1.0b", std::weak_ordering::less},
      {"1.0B", "1.0a", std::weak_ordering::less},  // case-sensitive, by byte
      {"", "0", std::weak_ordering::less},
      // Builds between releases (the commit count, then the commit): in dpkg's order too.
      {"0.1.0", "0.1.0+1.g0123456789ab", std::weak_ordering::less},
      {"0.1.0+9.gffffffffffff", "0.1.0+10.g000000000000", std::weak_ordering::less},
      {"0.1.0+400.gffffffffffff", "0.2.0+401.g000000000000", std::weak_ordering::less},
      // Builds by commit time (UTC): later than any counted in commits; the commit's name
      // alone makes no build later than another.
      {"0.1.0+20261217062552.g0123456789ab", "0.1.0+20261217062553.g000000000000",
       std::weak_ordering::less},
      {"0.1.0+99999.gffffffffffff", "0.1.0+20261217062552.g000000000000", std::weak_ordering::less},
      {"0.1.0+20261217062552.gffffffffffff", "0.1.0+20261217062552.g000000000000",
       std::weak_ordering::equivalent},
      {"0.1.0+20261217062552.gabc", "0.1.0+20261217062552", std::weak_ordering::equivalent},
      {"0.1.0+20261217062552.gabc", "0.1.0", std::weak_ordering::greater},
      // Only a commit name: not one without the "+", nor one that is no hex number.
      {"1.0.gabc", "1.0.gabd", std::weak_ordering::less},
      {"0.1.0+5.gxyz", "0.1.0+5.gxz", std::weak_ordering::less},
      // Longer than any integer type: no overflow, still by value.
      {"99999999999999999999999999", "100000000000000000000000000", std::weak_ordering::less},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AppLocation::compareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
  }
}

}  // namespace
}  // namespace kelvo
