// Process identities over a /proc of the test's own making, and over the real one.
#include "platform/linux/kernel/process_identities.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/temp_dir.hpp"

namespace kelvo::platform {
namespace {

constexpr long long kBootSeconds = 1700000000;

class ProcessIdentitiesTest : public ::testing::Test {
 protected:
  ProcessIdentitiesTest() { proc.write("stat", "cpu  1 2 3\nintr 5 6\nbtime 1700000000\n"); }

  // Process `pid` with command `command`, started `ticks` clock ticks after boot, running
  // `program`.
  void process(int pid, const std::string& command, unsigned long long ticks,
               const std::string& program) {
    const auto folder = proc.path() / std::to_string(pid);
    std::filesystem::create_directories(folder);
    std::string fields = " S";
    for (int index = 4; index < 22; ++index) fields += " 0";
    proc.write(std::to_string(pid) + "/stat", std::to_string(pid) + " (" + command + ")" + fields +
                                                  " " + std::to_string(ticks) + " 0 0\n");
    std::filesystem::remove(folder / "exe");
    std::filesystem::create_symlink(program, folder / "exe");
  }

  std::chrono::system_clock::time_point afterBoot(unsigned long long ticks) const {
    const long perSecond = sysconf(_SC_CLK_TCK);
    return std::chrono::system_clock::time_point(std::chrono::seconds(kBootSeconds)) +
           std::chrono::milliseconds(static_cast<long long>(ticks) * 1000 / perSecond);
  }

  testing::TempDir proc{"kelvo-proc"};
  ProcessIdentities identities{proc.path().string()};
};

TEST_F(ProcessIdentitiesTest, AProcessIsReadOnceAndAgainWhenThePidChangesHands) {
  process(40, "xterm", 500, "/usr/bin/xterm");
  const ProcessIdentity xterm = identities.identity(40);
  EXPECT_EQ(xterm.executable, "xterm");
  EXPECT_EQ(xterm.executableFolder, "/usr/bin");
  EXPECT_EQ(xterm.launchDate, afterBoot(500));
  EXPECT_EQ(identities.reads(), 1u);

  // The same process: its link is not read again (a changed link shows it was not).
  process(40, "xterm", 500, "/opt/other/xterm");
  EXPECT_EQ(identities.identity(40), xterm);
  EXPECT_EQ(identities.reads(), 1u);

  struct Case {
    const char* what;
    const char* command;
    unsigned long long ticks;
    const char* program;
  };
  const Case cases[] = {
      {"another process took the pid", "sleep", 900, "/usr/bin/sleep"},
      {"the same name, started later", "sleep", 901, "/opt/sleep"},
      {"the process started another program", "vault (main)", 901, "/opt/vault/vault"},
  };
  for (const auto& c : cases) {
    process(40, c.command, c.ticks, c.program);
    const auto now = identities.identity(40);
    const std::filesystem::path program(c.program);
    EXPECT_EQ(now.executable, program.filename().string()) << c.what;
    EXPECT_EQ(now.executableFolder, program.parent_path().string()) << c.what;
    EXPECT_EQ(now.launchDate, afterBoot(c.ticks)) << c.what;
  }
  EXPECT_EQ(identities.reads(), 4u);
}

TEST_F(ProcessIdentitiesTest, NothingIsKnownOfAnEndedOrImpossibleProcess) {
  process(41, "xterm", 500, "/usr/bin/xterm");
  ASSERT_EQ(identities.identity(41).executable, "xterm");
  std::filesystem::remove_all(proc.path() / "41");
  EXPECT_EQ(identities.identity(41), ProcessIdentity{}) << "ended";
  EXPECT_EQ(identities.identity(0), ProcessIdentity{});
  EXPECT_EQ(identities.identity(-3), ProcessIdentity{});
}

TEST(ProcessIdentities, ThisProcessOnTheRealProc) {
  ProcessIdentities identities;
  const auto self = identities.identity(static_cast<std::int32_t>(::getpid()));
  const auto program = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(self.executable, program.filename().string());
  EXPECT_EQ(self.executableFolder, program.parent_path().string());
  ASSERT_TRUE(self.launchDate);
  const auto age = std::chrono::system_clock::now() - *self.launchDate;
  EXPECT_GT(age, -std::chrono::seconds(2));
  EXPECT_LT(age, std::chrono::hours(1));
}

}  // namespace
}  // namespace kelvo::platform
