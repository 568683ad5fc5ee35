// A start while the running program quits: the quitting program takes nothing, and the later
// start waits for it to end and becomes the program, or says why it gave up. A start of a later
// version takes over; one from a program started for an agent is told apart; the socket goes
// with the program.
#include "ui/single_instance.hpp"

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "ui_fixture.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;
using Role = SingleInstance::Role;

class SingleInstanceTest : public ::testing::Test {
 protected:
  SingleInstanceTest() { qtApp(); }

  // A later start with `urls` on a thread of its own (it blocks while it waits, 300 ms for a
  // program that does not answer and `quittingWait` for one that quits), while this thread runs
  // the running program's events; `whileWaiting` runs each turn. Returns the later start's role
  // and the reason it gives.
  std::pair<Role, std::string> laterStart(const std::vector<std::string>& urls,
                                          std::chrono::milliseconds quittingWait,
                                          const std::function<void()>& whileWaiting,
                                          const std::string& version = "1.2") {
    Role role = Role::refused;
    std::string problem;
    std::unique_ptr<QThread> thread(QThread::create([&] {
      SingleInstance later(key, version);
      role = later.claim(urls, 300ms, quittingWait);
      problem = later.problem();
    }));
    thread->start();
    while (!thread->isFinished()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      whileWaiting();
    }
    thread->wait();
    return {role, problem};
  }

  TempDir dir{"kelvo-instance"};
  const std::string key = (dir.path() / "settings.json").string();
};

TEST_F(SingleInstanceTest, AStartWhileTheProgramQuitsWaitsForItAndBecomesTheProgram) {
  auto running = std::make_unique<SingleInstance>(key, "1.2");
  ASSERT_EQ(running->claim({}), Role::running) << running->problem();
  std::vector<std::vector<std::string>> received;
  running->onReceived(
      [&](SingleInstance::HandOver handOver) { received.push_back(handOver.urls); });
  // A plain start is handed over too, as an empty list.
  {
    auto [role, problem] = laterStart({}, 1s, [] {});
    EXPECT_EQ(role, Role::handedOver) << problem;
    EXPECT_EQ(received, std::vector<std::vector<std::string>>{{}});
  }

  running->endHandOvers();
  const auto begun = std::chrono::steady_clock::now();
  auto [role, problem] = laterStart({"kelvo://link?token=t"}, 20s, [&] {
    if (running && std::chrono::steady_clock::now() - begun > 500ms) running.reset();
  });
  EXPECT_EQ(role, Role::running) << problem;
  EXPECT_EQ(received.size(), 1u) << "the quitting program took the link";
}

TEST_F(SingleInstanceTest, AStartGivesUpOnAProgramThatDoesNotEndAndSaysSo) {
  SingleInstance running(key, "1.2");
  ASSERT_EQ(running.claim({}), Role::running) << running.problem();
  bool received = false;
  running.onReceived([&](SingleInstance::HandOver) { received = true; });
  running.endHandOvers();
  // The link it carried is lost with it unless the owner opens it again: it is named by the
  // first letters of its token, never the whole secret.
  auto [role, problem] = laterStart({"kelvo://link?token=Ab12secretpart"}, 300ms, [] {});
  EXPECT_EQ(role, Role::refused);
  EXPECT_NE(problem.find("quitting"), std::string::npos) << problem;
  EXPECT_NE(problem.find("kelvo://link?token=Ab12… "), std::string::npos) << problem;
  EXPECT_EQ(problem.find("secretpart"), std::string::npos) << problem;
  EXPECT_FALSE(received);
}

// Only a later version that is installed takes over: the running program is asked to quit, and
// the start waits to become the program. An equal or earlier one hands over as any start does,
// and so does one whose later version no installed program names: the line is not believed.
TEST_F(SingleInstanceTest, ALaterVersionInstalledTakesOverTheRunningProgram) {
  auto running = std::make_unique<SingleInstance>(key, "0.1.0+9.g0");
  ASSERT_EQ(running->claim({}), Role::running) << running->problem();
  std::vector<std::vector<std::string>> received;
  running->onReceived(
      [&](SingleInstance::HandOver handOver) { received.push_back(handOver.urls); });
  std::vector<std::string> takenOverBy;
  running->onTakeOver([&](const std::string& version) { takenOverBy.push_back(version); });
  running->installedNames([](const std::string& version) { return version == "0.1.0+10.g1"; });

  for (const char* version : {"0.1.0+9.g0", "0.1.0+9.gf", "0.1.0+8.gf", "", "99.0.0"}) {
    SCOPED_TRACE(version);
    EXPECT_EQ(laterStart(
                  {}, 1s, [] {}, version)
                  .first,
              Role::handedOver);
  }
  EXPECT_EQ(received.size(), 5u);
  EXPECT_TRUE(takenOverBy.empty());

  const auto [role, problem] = laterStart(
      {"kelvo://link?token=t"}, 20s,
      [&] {
        // The running program quits once told, as the program's quit does.
        if (running && !takenOverBy.empty()) running.reset();
      },
      "0.1.0+10.g1");
  EXPECT_EQ(role, Role::running) << problem;
  EXPECT_EQ(takenOverBy, std::vector<std::string>{"0.1.0+10.g1"});
  EXPECT_EQ(received.size(), 5u) << "the link stays with the later start, which opens it itself";
}

// A start from a program this one started for an agent is marked, and never takes over.
TEST_F(SingleInstanceTest, AStartFromAnAgentsLaunchIsToldApartAndTakesNothingOver) {
  SingleInstance running(key, "1.2");
  ASSERT_EQ(running.claim({}), Role::running) << running.problem();
  std::vector<SingleInstance::HandOver> received;
  running.onReceived([&](SingleInstance::HandOver handOver) { received.push_back(handOver); });
  bool takenOver = false;
  running.onTakeOver([&](const std::string&) { takenOver = true; });
  running.installedNames([](const std::string&) { return true; });
  // The later starts run in this very process: its pid is what the kernel names.
  std::vector<pid_t> asked;
  bool agents = false;
  running.startedForAgent([&](pid_t pid) {
    asked.push_back(pid);
    return agents;
  });

  EXPECT_EQ(laterStart({}, 1s, [] {}).first, Role::handedOver);
  agents = true;
  EXPECT_EQ(laterStart({"kelvo://link?token=a"}, 1s, [] {}).first, Role::handedOver);
  EXPECT_EQ(laterStart(
                {}, 1s, [] {}, "9.0")
                .first,
            Role::handedOver);
  ASSERT_EQ(received.size(), 3u);
  EXPECT_FALSE(received[0].fromAgentLaunch);
  EXPECT_TRUE(received[1].fromAgentLaunch);
  EXPECT_EQ(received[1].urls, std::vector<std::string>{"kelvo://link?token=a"});
  EXPECT_TRUE(received[2].fromAgentLaunch);
  EXPECT_FALSE(takenOver);
  // Asked as each connection is accepted (a start's look for the listener's pid connects too).
  ASSERT_GE(asked.size(), 3u);
  EXPECT_EQ(asked, std::vector<pid_t>(asked.size(), ::getpid()));
}

// Leaving removes the socket while it is the one the program made, and names none any more.
TEST_F(SingleInstanceTest, LeavingRemovesTheSocketItMadeOnly) {
  const auto published = [&] {
    return platform::InstanceLock::publishedSocket(platform::instanceLockFile(key), ::getuid());
  };
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced by another file" : "its own");
    SingleInstance running(key, "1.2");
    ASSERT_EQ(running.claim({}), Role::running) << running.problem();
    const auto socket = published();
    ASSERT_TRUE(socket && std::filesystem::exists(*socket));
    if (replaced) {
      std::filesystem::remove(*socket);
      std::ofstream(*socket) << "another program's";
    }
    running.leave();
    EXPECT_EQ(std::filesystem::exists(*socket), replaced);
    EXPECT_FALSE(published());
    std::filesystem::remove(*socket);
  }
}

}  // namespace
}  // namespace kelvo::testing
