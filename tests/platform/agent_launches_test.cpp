// Which processes count as started for an agent: the recorded ones and all they start, and those
// carrying the mark, read from a /proc of the test's own.
#include "platform/agent_launches.hpp"

#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace kelvo::platform {
namespace {

using kelvo::testing::TempDir;

class AgentLaunchesTest : public ::testing::Test {
 protected:
  static constexpr std::int32_t kSelf = 50;

  // A process of the fake /proc: its parent, its start (clock ticks after boot), its environment.
  void process(std::int32_t pid, std::int32_t parent, unsigned long long start,
               const std::string& environment = "HOME=/home/o", char state = 'S') {
    const auto folder = dir.path() / std::to_string(pid);
    std::filesystem::create_directories(folder);
    // A command name with a space and a parenthesis, as a program may choose.
    std::string stat = std::to_string(pid) + " (a b) c) " + state + " " + std::to_string(parent);
    for (int field = 5; field < 22; ++field) stat += " 0";
    stat += " " + std::to_string(start) + " 0 0\n";
    dir.write(std::to_string(pid) + "/stat", stat);
    std::string environ = environment;
    for (char& c : environ) {
      if (c == ';') c = '\0';
    }
    dir.write(std::to_string(pid) + "/environ", environ + '\0');
  }

  TempDir dir;
  AgentLaunches launches{dir.path(), kSelf};
};

TEST_F(AgentLaunchesTest, ARecordedProcessAndEverythingItStarts) {
  process(kSelf, 1, 1);
  process(100, 1, 5);  // started for an agent, then handed to init (GIO's launches are)
  process(101, 100, 6);
  process(102, 101, 7);
  process(200, kSelf, 8);  // the owner's: started from this program's window
  process(201, 200, 9);
  launches.record(100);
  launches.record(999);  // gone already: nothing is kept
  struct Case {
    std::int32_t pid;
    bool forAgent;
  };
  for (const Case c : {Case{100, true},
                       {101, true},
                       {102, true},
                       {200, false},
                       {201, false},
                       {kSelf, false},
                       {1, false}}) {
    EXPECT_EQ(launches.startedForAgent(c.pid), c.forAgent) << c.pid;
  }
}

TEST_F(AgentLaunchesTest, TheMarkCountsInTheProcessOrAnyAncestorBelowThisProgram) {
  process(kSelf, 1, 1, "KELVO_STARTED_FOR_AGENT=1");  // this program's start carried it
  process(300, 1, 5, "A=1;KELVO_STARTED_FOR_AGENT=1");
  process(301, 300, 6);  // cleared its environment
  process(302, kSelf, 7, "XKELVO_STARTED_FOR_AGENT=1;KELVO_STARTED_FOR_AGENT");
  EXPECT_TRUE(launches.startedForAgent(300));
  EXPECT_TRUE(launches.startedForAgent(301));
  EXPECT_FALSE(launches.startedForAgent(302)) << "neither the name alone nor this program's";
}

// Whatever has ended or cannot be read could have been an agent's: it counts as one. A process
// that connected, started another and ended is the case this guards.
TEST_F(AgentLaunchesTest, WhatCannotBeReadCountsAsStartedForAnAgent) {
  process(kSelf, 1, 1);
  process(600, 1, 5, "", 'Z');  // ended, not yet reaped: its environment is gone
  process(601, 600, 6);
  process(602, 603, 7);  // its parent has ended and been reaped, and it is not handed on yet
  process(604, kSelf, 8);
  std::filesystem::create_directories(dir.path() / "605");
  dir.write("605/stat", "605 (cut");  // unreadable
  for (const std::int32_t pid : {999, 600, 601, 602, 605, 0, -3}) {
    EXPECT_TRUE(launches.startedForAgent(pid)) << pid;
  }
  EXPECT_FALSE(launches.startedForAgent(604));
}

// The pid of a process that ended may be another process's now: that one was never launched.
TEST_F(AgentLaunchesTest, APidHeldByAnotherProcessIsNotTheLaunch) {
  process(400, 1, 5);
  launches.record(400);
  EXPECT_TRUE(launches.startedForAgent(400));
  process(400, 1, 9);
  EXPECT_FALSE(launches.startedForAgent(400));
  // Recording another launch forgets the ended one; the new holder of its pid stays unmarked.
  process(401, 1, 10);
  launches.record(401);
  EXPECT_FALSE(launches.startedForAgent(400));
  EXPECT_TRUE(launches.startedForAgent(401));
}

}  // namespace
}  // namespace kelvo::platform
