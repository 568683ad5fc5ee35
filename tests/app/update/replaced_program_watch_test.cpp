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
        .removed = [this] { told.push_back("removed"); },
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

// The package removed: no file at two looks apart is a removal, told once; one that comes back
// in between was an installer's gap. A later version installed afterwards is still told.
TEST_F(ReplacedProgramWatchTest, TellsTheProgramRemovedOnceItStaysGone) {
  watch->start();
  fs::remove(program);
  advance(ReplacedProgramWatch::kInterval);
  install("program of 1.9, reinstalled", "1.9");
  advance(ReplacedProgramWatch::kRemovalRecheck);
  EXPECT_TRUE(told.empty()) << "an installer's gap taken for a removal";

  fs::remove(program);
  advance(ReplacedProgramWatch::kInterval);
  EXPECT_TRUE(told.empty());
  advance(ReplacedProgramWatch::kRemovalRecheck);
  EXPECT_EQ(told, std::vector<std::string>{"removed"});
  advance(ReplacedProgramWatch::kInterval * 3);
  install("program of 1.10", "1.10");
  advance(ReplacedProgramWatch::kInterval);
  EXPECT_EQ(told, (std::vector<std::string>{"removed", "1.10"}));
}

// The watch of version 1.9 started through `link` to `file`, with what it tells.
struct LinkedStart {
  LinkedStart(const fs::path& link, const fs::path& file)
      : watch(ReplacedProgramWatch::Services{
            .main = io.get_executor(),
            .clock = time.monotonic(),
            .running = ReplacedProgramWatch::startedFrom(link.string(), "", file,
                                                         base::fileIdentity(file)),
            .runningVersion = "1.9",
            .laterVersion = [this](const std::string& later) { told.push_back(later); },
            .removed = [this] { told.push_back("removed"); },
        }) {}

  boost::asio::io_context io;
  platform::VirtualTime time;
  std::vector<std::string> told;
  ReplacedProgramWatch watch;
};

// A symlinked install: the link is pointed at another version's folder, whose info file is
// beside that program, not beside the link.
TEST(ReplacedProgramWatchLinkTest, FollowsALinkToTheFileItNames) {
  testing::TempDir dir{"kelvo-linked"};
  const auto version = [&](const std::string& name) {
    fs::create_directories(dir.path() / name);
    dir.write(name + "/KelvoAgent", "program of " + name);
    dir.write(name + "/KelvoAgent.info.json", R"({"CFBundleShortVersionString": ")" + name + "\"}");
    return dir.path() / name / "KelvoAgent";
  };
  const fs::path link = dir.path() / "KelvoAgent";
  fs::create_symlink(version("1.9"), link);
  LinkedStart started(link, dir.path() / "1.9/KelvoAgent");
  started.watch.look();
  fs::create_symlink(version("1.10"), dir.path() / "link.new");
  fs::rename(dir.path() / "link.new", link);
  started.watch.look();
  EXPECT_EQ(started.told, std::vector<std::string>{"1.10"});
  // The earlier version's folder cleared away: the program is still installed, as 1.10.
  fs::remove_all(dir.path() / "1.9");
  started.watch.look();
  started.watch.look();
  EXPECT_EQ(started.told, std::vector<std::string>{"1.10"});
}

// Started through a link of the owner's (~/bin/kelvo): the program is the file the link named
// at start, so the link going is no removal while that file stays, and the file going is one,
// link or none.
TEST(ReplacedProgramWatchLinkTest, ARemovedLinkIsNoRemovedProgram) {
  struct Case {
    std::vector<std::string> gone;
    bool removed;
  };
  const Case cases[] = {
      {{"kelvo"}, false},
      {{"KelvoAgent"}, true},
      {{"kelvo", "KelvoAgent"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gone.back() + (c.gone.size() > 1 ? " and the link" : ""));
    testing::TempDir dir{"kelvo-link-removed"};
    dir.write("KelvoAgent", "program");
    const fs::path file = dir.path() / "KelvoAgent";
    fs::create_symlink(file, dir.path() / "kelvo");
    LinkedStart started(dir.path() / "kelvo", file);
    started.watch.look();
    for (const auto& name : c.gone) fs::remove(dir.path() / name);
    started.watch.look();
    started.watch.look();
    EXPECT_EQ(started.told,
              c.removed ? std::vector<std::string>{"removed"} : std::vector<std::string>{});
  }
}

// A restart starts the path the program was started from while it is there, else the file it
// named at start.
TEST(ReplacedProgramWatchLinkTest, ARestartStartsTheFileALinkNamedOnceTheLinkIsGone) {
  testing::TempDir dir{"kelvo-link-restart"};
  dir.write("KelvoAgent", "program");
  const fs::path file = dir.path() / "KelvoAgent";
  const fs::path link = dir.path() / "kelvo";
  fs::create_symlink(file, link);
  const ReplacedProgramWatch::Program program{link, base::fileIdentity(file), file};
  EXPECT_EQ(program.toStart(), link);
  fs::remove(link);
  EXPECT_EQ(program.toStart(), file);
  EXPECT_EQ((ReplacedProgramWatch::Program{file, base::fileIdentity(file)}).toStart(), file);
}

// The path a start names counts only while it names the running file.
TEST(ReplacedProgramWatchLinkTest, TheStartedPathIsTheOneNamingTheRunningFile) {
  testing::TempDir dir{"kelvo-started"};
  fs::create_directories(dir.path() / "bin");
  dir.write("KelvoAgent", "program");
  dir.write("other", "another program");
  const fs::path running = dir.path() / "KelvoAgent";
  fs::create_symlink(running, dir.path() / "bin/kelvo-agent");
  const auto file = base::fileIdentity(running);
  const std::string search = "relative:" + (dir.path() / "bin").string();
  struct Case {
    std::string argv0;
    fs::path expected;
  };
  const std::vector<Case> cases = {
      {(dir.path() / "bin/kelvo-agent").string(), dir.path() / "bin/kelvo-agent"},
      {"kelvo-agent", dir.path() / "bin/kelvo-agent"},
      {(dir.path() / "other").string(), running},
      {"missing", running},
      {"", running},
  };
  for (const Case& c : cases) {
    const auto program = ReplacedProgramWatch::startedFrom(c.argv0, search, running, file);
    EXPECT_EQ(program.path, c.expected) << c.argv0;
    EXPECT_EQ(program.file, file) << c.argv0;
  }
}

}  // namespace
}  // namespace kelvo
