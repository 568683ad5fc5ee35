// One running program per user and settings file, and link addresses that must not end it.
#include <cstdlib>
#include <thread>

#include <signal.h>
#include <unistd.h>

#include "blackbox_support.hpp"
#include "platform/instance_socket.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;

bool running(AgentProcess& process) {
  return process.wait(0ms) == std::nullopt;
}

class SingleInstanceTest : public BlackBoxTest {
 protected:
  std::filesystem::path socket() const {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    auto paths = platform::instancePaths(runtime ? runtime : "", settingsFile.string());
    return paths ? paths->socket : std::filesystem::path();
  }
  // Waits until the running program listens for later starts.
  bool listening() const {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!std::filesystem::exists(socket())) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }
};

TEST_F(SingleInstanceTest, TwoStartsAtTheSameMomentLeaveOneProgram) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    launch();
    auto second = launchAnother({});
    // The later of the two hands its (empty) list to the first and ends. Two instrumented
    // starts on a busy two-core machine take a while.
    const auto deadline = std::chrono::steady_clock::now() + 40s;
    while (running(*process) && running(*second) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    AgentProcess& ended = running(*process) ? *second : *process;
    AgentProcess& left = running(*process) ? *process : *second;
    ASSERT_EQ(ended.wait(0ms), 0) << process->output() << second->output();
    EXPECT_TRUE(running(left));
    // It may still be starting: any end will do before the next round.
    left.signal(SIGKILL);
    ASSERT_TRUE(left.wait(20s));
  }
}

TEST_F(SingleInstanceTest, ASocketLeftByACrashDoesNotStopTheNextStart) {
  launch({"kelvo://link?token=one"});
  ASSERT_TRUE(service.waitForHttpRequest(0, 20s)) << process->output();
  process->signal(SIGKILL);
  process->wait(10s);
  EXPECT_TRUE(std::filesystem::exists(socket())) << "left behind";

  launch({"kelvo://link?token=two"});
  auto resolve = service.waitForHttpRequest(1, 20s);
  ASSERT_TRUE(resolve) << process->output();
  EXPECT_NE(resolve->body.find(R"("token":"two")"), std::string::npos);
}

TEST_F(SingleInstanceTest, ATokenThatIsNotTextIsRefusedAndTheProgramGoesOn) {
  launch({"kelvo://link?token=%FF"});
  ASSERT_TRUE(listening()) << process->output();
  auto second = launchAnother({"kelvo://link?token=after"});
  EXPECT_EQ(second->wait(20s), 0) << second->output();
  auto resolve = service.waitForHttpRequest(0, 20s);
  ASSERT_TRUE(resolve) << process->output();
  EXPECT_NE(resolve->body.find(R"("token":"after")"), std::string::npos) << resolve->body;
  EXPECT_TRUE(running(*process)) << process->output();
}

}  // namespace
}  // namespace kelvo::testing
