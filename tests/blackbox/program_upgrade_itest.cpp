// A later version installed over the running program, as a package upgrade does: the running
// program says so and waits for its agents, and a start of the later version takes over from it,
// keeping the link.
#include <csignal>

#include <boost/json/serialize.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "blackbox_support.hpp"
#include "platform/bundle_info.hpp"
#include "platform/localization.hpp"

namespace kelvo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An earlier version than any this build can have.
constexpr const char* kEarlier = "0.0.1";

class ProgramUpgradeTest : public BlackBoxTest {
 protected:
  ProgramUpgradeTest() {
    fs::create_directories(folder);
    // This build, installed: the same file under the install's name (a copy where a link cannot
    // be made), stamped with an earlier version as its info file says.
    std::error_code error;
    fs::create_hard_link(agentBinary(), program, error);
    if (error) fs::copy_file(agentBinary(), program);
    writeInfo(program, kEarlier);
  }

  // The info file beside `at`, naming `version`, put in place by a rename as an installer does.
  void writeInfo(const fs::path& at, const std::string& version) {
    const fs::path info = at.parent_path() / "KelvoAgent.info.json";
    dir.write("info.new", R"({"CFBundleIdentifier": "dev.kelvo.agent", "CFBundleName": "KelvoAgent",
                             "CFBundleShortVersionString": ")" +
                              version + "\"}");
    fs::rename(dir.path() / "info.new", info);
  }

  // Starts the installed program with the test's environment, on the simulated desktop.
  std::unique_ptr<AgentProcess> start(const std::string& log) {
    auto environment = env;
    environment["KELVO_BACKEND"] = "sim";
    return std::make_unique<AgentProcess>(std::vector<std::string>{}, environment, dir.path() / log,
                                          program);
  }

  const fs::path folder = dir.path() / "prefix/libexec/kelvo-agent";
  const fs::path program = folder / "KelvoAgent";
};

TEST_F(ProgramUpgradeTest, TheRunningProgramSaysSoAndTheLaterVersionTakesOverKeepingTheLink) {
  scenario(linkedScenario());
  settings(R"({"kelvo.welcomeSeen": true, "kelvo.connections": )" +
           dataValue(R"([{"id": "conn_1", "platformName": "Agents Inc", "scopes": ["screen"],
                          "policy": {}}])") +
           "}");
  process = start("earlier.log");
  auto first = service.waitForConnection(0, 30s);
  ASSERT_TRUE(first) << process->output();
  ASSERT_TRUE(says("version " + std::string(kEarlier) + " started")) << process->output();

  // The later version (this build's own, which names its version beside it) replaces the
  // installed program: a launcher of it, put in place by a rename.
  const std::string later =
      platform::BundleInfo(agentBinary().parent_path() / "KelvoAgent.info.json").shortVersion();
  dir.write("KelvoAgent.new", "#!/bin/sh\nexec '" + agentBinary().string() + "' \"$@\"\n");
  ASSERT_EQ(::chmod((dir.path() / "KelvoAgent.new").c_str(), 0755), 0);
  fs::rename(dir.path() / "KelvoAgent.new", program);
  writeInfo(program, later);

  // Told on the terminal and in the activity log; the agents wait for the restart.
  EXPECT_TRUE(says(L("update.installedOver"), 30s)) << process->output();
  EXPECT_TRUE(waitForObject(*first, [](const boost::json::object& frame) {
    return frame.contains("event") && frame.at("event") == "paused";
  }));
  EXPECT_TRUE(waitFor(
      [&] {
        const auto activity = storedList("kelvo.activity");
        return activity && boost::json::serialize(*activity).find(L("update.installedOver")) !=
                               std::string::npos;
      },
      20s));

  // The owner starts the program again: the later version runs, the earlier one ends.
  auto restarted = start("later.log");
  EXPECT_EQ(process->wait(40s), 0) << process->output();
  EXPECT_NE(process->output().find(L("terminal.takenOver", later)), std::string::npos)
      << process->output();
  auto second = service.waitForConnection(1, 40s);
  ASSERT_TRUE(second) << restarted->output();
  EXPECT_EQ(second->upgrade().header("authorization"), "Bearer machine-token-1");
  EXPECT_NE(restarted->output().find("version " + later + " started"), std::string::npos)
      << restarted->output();
  EXPECT_EQ(restarted->wait(0ms), std::nullopt) << restarted->output();
  const auto connections = storedList("kelvo.connections");
  ASSERT_TRUE(connections);
  EXPECT_NE(boost::json::serialize(*connections).find("conn_1"), std::string::npos);
  restarted->signal(SIGTERM);
  EXPECT_EQ(restarted->wait(20s), 0) << restarted->output();
}

// An agent's shell command that starts the program installed over the running one's file, with
// the mark of an agent's launch cleared on the way: the start hands over and ends, and the
// running program, not asked to quit, keeps the link.
TEST_F(ProgramUpgradeTest, AnAgentsStartOfTheInstalledProgramEndsNothing) {
  scenario(linkedScenario());
  settings(R"({"KelvoMode": "cloud", "kelvo.welcomeSeen": true})");
  process = start("earlier.log");
  auto connection = service.waitForConnection(0, 30s);
  ASSERT_TRUE(connection) << process->output();

  // The installed program is replaced by another copy of itself, as a package upgrade does.
  fs::copy_file(agentBinary(), dir.path() / "KelvoAgent.new");
  fs::rename(dir.path() / "KelvoAgent.new", program);
  writeInfo(program, "999.0.0");

  const std::string command =
      "env -u KELVO_STARTED_FOR_AGENT '" + program.string() + "'; echo ended $?";
  connection->sendText(R"({"id":"1","method":"shell.run","params":{"timeoutMs":30000,"command":)" +
                       boost::json::serialize(boost::json::value(command)) + "}}");
  const auto reply = waitForObject(
      *connection, [](const boost::json::object& frame) { return frame.contains("result"); }, 40s);
  ASSERT_TRUE(reply) << process->output();
  EXPECT_EQ(reply->at("result").at("stdout"), "ended 0\n") << boost::json::serialize(*reply);
  EXPECT_TRUE(says(L("terminal.agentStartIgnored"))) << process->output();
  EXPECT_EQ(process->wait(0ms), std::nullopt) << process->output();
  EXPECT_FALSE(service.waitForConnection(1, 0s)) << "another program connected";
}

}  // namespace
}  // namespace kelvo::testing
