// A later version installed over the running program, as an installer puts it: another file at
// the program's path (a rename over it), with its info file beside it.
#include "app/update/replaced_program_watch.hpp"

#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "platform/virtual_clock.hpp"
#include "support/temp_dir.hpp"

namespace kelvo {
namespace {

namespace fs = std::filesystem;

class ReplacedProgramWatchTest : public ::testing::Test {
 protected:
  ReplacedProgramWatchTest() {
    install("program of 1.9", "1.9");
    // The running process keeps its file: its inode is never another file's.
    fs::create_hard_link(program, dir.path() / "running");
    watch = std::make_unique<ReplacedProgramWatch>(ReplacedProgramWatch::Services{
        .main = io.get_executor(),
        .clock = time.monotonic(),
        .running = {program, base::fileIdentity(program)},
        .runningVersion = "1.9",
        .laterVersion = [this](const std::string& version) { told.push_back(version); },
    });
  }

  // Puts a new program file and its info file in place, each by a rename, as dpkg does.
  void install(const std::string& contents, const std::string& version) {
    dir.write("KelvoAgent.new", contents);
    fs::rename(dir.path() / "KelvoAgent.new", program);
    dir.write("info.new", R"({"CFBundleShortVersionString": ")" + version + "\"}");
    fs::rename(dir.path() / "info.new", dir.path() / "KelvoAgent.info.json");
  }

  void advance(platform::Duration by) {
    time.advance(by, [this] {
      io.restart();
      io.poll();
    });
  }

  testing::TempDir dir{"kelvo-replaced"};
  const fs::path program = dir.path() / "KelvoAgent";
  boost::asio::io_context io;
  platform::VirtualTime time;
  std::vector<std::string> told;
  std::unique_ptr<ReplacedProgramWatch> watch;
};

TEST_F(ReplacedProgramWatchTest, TellsEachLaterVersionInstalledOverTheProgramOnce) {
  watch->start();
  EXPECT_TRUE(told.empty());
  // The info file alone, or the same version again, is no update.
  dir.write("KelvoAgent.info.json", R"({"CFBundleShortVersionString": "1.10"})");
  advance(ReplacedProgramWatch::kInterval);
  install("program of 1.9, reinstalled", "1.9");
  advance(ReplacedProgramWatch::kInterval);
  install("program of 1.8", "1.8");
  advance(ReplacedProgramWatch::kInterval);
  EXPECT_TRUE(told.empty());

  install("program of 1.10", "1.10");
  advance(ReplacedProgramWatch::kInterval - std::chrono::milliseconds(1));
  EXPECT_TRUE(told.empty()) << "looked before its time";
  advance(std::chrono::milliseconds(1));
  EXPECT_EQ(told, std::vector<std::string>{"1.10"});
  advance(ReplacedProgramWatch::kInterval * 3);
  EXPECT_EQ(told.size(), 1u);

  // Between the installer's removal and its rename: nothing to read, nothing told.
  fs::remove(program);
  advance(ReplacedProgramWatch::kInterval);
  install("program of 1.11", "1.11");
  advance(ReplacedProgramWatch::kInterval);
  EXPECT_EQ(told, (std::vector<std::string>{"1.10", "1.11"}));

  watch.reset();
  install("program of 1.12", "1.12");
  advance(ReplacedProgramWatch::kInterval * 2);
  EXPECT_EQ(told.size(), 2u);
}

// Builds of one commit time from other commits (another clone, a rebuilt branch) are neither
// later nor earlier: the agents are not paused for a sideways build.
TEST_F(ReplacedProgramWatchTest, ABuildDifferingOnlyInItsCommitIsNoUpdate) {
  install("program of one commit", "0.1.0+20261217062552.g0123456789ab");
  ReplacedProgramWatch built(ReplacedProgramWatch::Services{
      .main = io.get_executor(),
      .clock = time.monotonic(),
      .running = {program, base::fileIdentity(program)},
      .runningVersion = "0.1.0+20261217062552.g0123456789ab",
      .laterVersion = [this](const std::string& version) { told.push_back(version); },
  });
  built.start();
  install("program of another commit", "0.1.0+20261217062552.gfedcba987654");
  advance(ReplacedProgramWatch::kInterval);
  EXPECT_TRUE(told.empty());
  install("program of the next commit", "0.1.0+20261217062553.g000000000000");
  advance(ReplacedProgramWatch::kInterval);
  EXPECT_EQ(told, std::vector<std::string>{"0.1.0+20261217062553.g000000000000"});
}

}  // namespace
}  // namespace kelvo
