#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "platform/linux/kernel/linux_system_info.hpp"
#include "support/temp_dir.hpp"

namespace kelvo::platform {
namespace {

namespace fs = std::filesystem;

class LinuxSystemInfoTest : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, const std::string& text) {
    return temp_.write(name, text);
  }

  kelvo::testing::TempDir temp_{"kelvo-sysinfo"};
  const fs::path& root_ = temp_.path();
};

std::string hostName() {
  utsname names{};
  EXPECT_EQ(::uname(&names), 0);
  return names.nodename;
}

TEST(EnvironmentFile, ReadsTheLastAssignmentOfTheKey) {
  struct Case {
    const char* text;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"PRETTY_HOSTNAME=Studio\n", "Studio"},
      {"PRETTY_HOSTNAME=\"Anna's \\\"Mac\\\"\"", "Anna's \"Mac\""},
      {"PRETTY_HOSTNAME='a \\ b'", "a \\ b"},  // nothing is escaped in single quotes
      {"  PRETTY_HOSTNAME = Work\\ Station   \n", "Work Station"},
      {"PRETTY_HOSTNAME=\"\\n\\$x\"", "\\n$x"},  // only \" \\ \` \$ are escapes in double quotes
      {"ICON_NAME=computer\nPRETTY_HOSTNAME=One\nPRETTY_HOSTNAME=Two\n", "Two"},
      {"# PRETTY_HOSTNAME=Comment\n;PRETTY_HOSTNAME=Other", std::nullopt},
      {"PRETTY_HOSTNAMES=Longer\nXPRETTY_HOSTNAME=Prefixed", std::nullopt},
      {"PRETTY_HOSTNAME=\r\n", ""},
      {"PRETTY_HOSTNAME=\"unterminated", "unterminated"},
      {"PRETTY_HOSTNAME=\xE2\x80\x94 dash", "\xE2\x80\x94 dash"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(environmentFileValue(c.text, "PRETTY_HOSTNAME"), c.value) << c.text;
  }
}

TEST(KernelRelease, GivesThreeNumbersWithMissingOnesZero) {
  struct Case {
    const char* release;
    std::optional<OsVersion> version;
  };
  const Case cases[] = {
      {"6.1.0-18-amd64", OsVersion{6, 1, 0}},
      {"5.15.133.1-microsoft-standard-WSL2", OsVersion{5, 15, 133}},
      {"6.8-rc1", OsVersion{6, 8, 0}},
      {"4", OsVersion{4, 0, 0}},
      {"6.", OsVersion{6, 0, 0}},
      {"6.1.x", OsVersion{6, 1, 0}},
      {"4294967295.0.1", OsVersion{4294967295u, 0, 1}},
      {"4294967296.0.1", std::nullopt},  // does not fit
      {"6.99999999999.1", std::nullopt},
      {"", std::nullopt},
      {"v6.1.0", std::nullopt},
      {"-6.1.0", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseKernelRelease(c.release), c.version) << c.release;
  }
}

TEST_F(LinuxSystemInfoTest, ComputerNameIsThePrettyNameElseTheHostName) {
  const auto named =
      write("named", "ICON_NAME=computer-laptop\nPRETTY_HOSTNAME=\"Anna's Laptop\"\n");
  EXPECT_EQ(LinuxSystemInfo({.machineInfo = named}).computerName(), "Anna's Laptop");

  const auto unnamed = write("unnamed", "PRETTY_HOSTNAME=\n");
  for (const auto& file : {unnamed, root_ / "missing"}) {
    EXPECT_EQ(LinuxSystemInfo({.machineInfo = file}).computerName(), hostName()) << file;
  }
}

TEST_F(LinuxSystemInfoTest, VersionIsTheRunningKernels) {
  utsname names{};
  ASSERT_EQ(::uname(&names), 0);
  const auto version = LinuxSystemInfo().osVersion();
  ASSERT_TRUE(version) << names.release;
  EXPECT_GE(version->majorVersion, 3u) << names.release;
  EXPECT_EQ(version, parseKernelRelease(names.release));
}

TEST_F(LinuxSystemInfoTest, ResidentMemoryCountsOnlyTouchedPages) {
  const LinuxSystemInfo info;
  const auto before = info.residentMemoryBytes();
  ASSERT_TRUE(before);
  EXPECT_GT(*before, 1u << 20);

  // Mapped but untouched memory is not resident; once written, it is.
  constexpr std::size_t kSize = 128u << 20;
  void* block = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(block, MAP_FAILED);
  const auto mapped = info.residentMemoryBytes();
  for (std::size_t offset = 0; offset < kSize; offset += 4096) {
    static_cast<volatile char*>(block)[offset] = 1;
  }
  const auto touched = info.residentMemoryBytes();
  ::munmap(block, kSize);
  ASSERT_TRUE(mapped && touched);
  EXPECT_LT(*mapped, *before + (32u << 20));
  EXPECT_GE(*touched, *mapped + (96u << 20));

  for (const auto& statm : {root_ / "missing", write("garbage", "x y z\n"), write("short", "12")}) {
    EXPECT_EQ(LinuxSystemInfo({.statm = statm}).residentMemoryBytes(), std::nullopt) << statm;
  }
  EXPECT_EQ(LinuxSystemInfo({.statm = write("pages", "100 7 3 1 0 50 0\n")}).residentMemoryBytes(),
            7u * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)));
}

TEST_F(LinuxSystemInfoTest, AvailableBytesAreTheHomeVolumes) {
  const auto available = LinuxSystemInfo().homeVolumeAvailableBytes();
  ASSERT_TRUE(available);
  EXPECT_GT(*available, 0u);
  // The same volume measured through the standard library, within what other writers change.
  const auto space = fs::space(std::getenv("HOME"));
  const auto difference =
      *available > space.available ? *available - space.available : space.available - *available;
  EXPECT_LT(difference, std::uint64_t{256} << 20);

  EXPECT_EQ(LinuxSystemInfo({.home = root_ / "missing"}).homeVolumeAvailableBytes(), std::nullopt);
}

}  // namespace
}  // namespace kelvo::platform
