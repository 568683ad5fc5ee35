// A start while the running program quits: the quitting program takes nothing, and the later
// start waits for it to end and becomes the program, or says why it gave up.
#include "ui/single_instance.hpp"

#include <QCoreApplication>
#include <QThread>
#include <chrono>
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
                                          const std::function<void()>& whileWaiting) {
    Role role = Role::refused;
    std::string problem;
    std::unique_ptr<QThread> thread(QThread::create([&] {
      SingleInstance later(key);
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
  auto running = std::make_unique<SingleInstance>(key);
  ASSERT_EQ(running->claim({}), Role::running) << running->problem();
  std::vector<std::vector<std::string>> received;
  running->onReceived([&](std::vector<std::string> urls) { received.push_back(urls); });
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
  SingleInstance running(key);
  ASSERT_EQ(running.claim({}), Role::running) << running.problem();
  bool received = false;
  running.onReceived([&](std::vector<std::string>) { received = true; });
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

}  // namespace
}  // namespace kelvo::testing
