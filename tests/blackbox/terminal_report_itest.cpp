// What a person at the terminal reads on standard error.
#include <csignal>
#include <thread>

#include "blackbox_support.hpp"
#include "platform/localization.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;

class TerminalTest : public BlackBoxTest {
 protected:
  bool never(const std::string& text) const {
    return process->output().find(text) == std::string::npos;
  }
};

TEST_F(TerminalTest, AStartWithoutATokenSaysHowToLink) {
  launch();
  EXPECT_TRUE(says("KelvoAgent: " + L("terminal.started").substr(0, 8))) << process->output();
  EXPECT_TRUE(says("KelvoAgent: " + L("gateway.notLinked") + ".")) << process->output();
  EXPECT_TRUE(says("kelvo://link?token=")) << process->output();
}

TEST_F(TerminalTest, AStartWithATokenSaysConnectingAndConnectedNeverTheToken) {
  scenario(linkedScenario("secret-42"));
  launch();
  EXPECT_TRUE(says("KelvoAgent: " + L("gateway.connecting") + "\n")) << process->output();
  EXPECT_TRUE(says("KelvoAgent: " + L("activity.connected") + "\n")) << process->output();
  EXPECT_TRUE(never("secret-42")) << process->output();
  // A stored token is never reported as no link, not even before the connection starts.
  EXPECT_TRUE(never(L("gateway.notLinked"))) << process->output();
}

TEST_F(TerminalTest, TheStartThePauseKeyAndQuittingAreSaid) {
  scenario(linkedScenario("secret-45"));
  launch();
  // The version aside: the desktop and the settings file.
  const std::string started = L("terminal.started", "\x01", "sim", settingsFile.string());
  EXPECT_TRUE(says(started.substr(started.find('\x01') + 1) + "\n")) << process->output();
  ASSERT_TRUE(says("KelvoAgent: " + L("activity.connected") + "\n")) << process->output();
  control("hotkey");
  EXPECT_TRUE(says("KelvoAgent: " + L("status.paused") + " (" + L("terminal.pauseKey") + ")\n"))
      << process->output();
  process->signal(SIGTERM);
  EXPECT_TRUE(process->wait(20s)) << process->output();
  EXPECT_TRUE(says("KelvoAgent: " + L("terminal.quitting") + "\n")) << process->output();
  EXPECT_TRUE(never("secret-45")) << process->output();
}

TEST_F(TerminalTest, ARefusedTokenIsSaidOnceAndNotRetried) {
  service.refuseUpgrades(401, "{}");
  scenario(linkedScenario("secret-43"));
  launch();
  EXPECT_TRUE(says(L("gateway.tokenRejected") + ": " + L("gateway.tokenRejected.detail")))
      << process->output();
  EXPECT_FALSE(service.waitForUpgrade(1, 1s)) << "no second attempt";
  EXPECT_TRUE(never(L("gateway.retrying"))) << process->output();
  EXPECT_TRUE(never("secret-43")) << process->output();
}

TEST_F(TerminalTest, ARefusedLinkSaysTheServicesReasonNeverTheLinkToken) {
  service.route("POST", "/machines/link/resolve", 403,
                R"({"error": {"message": "This link has expired."}})");
  launch({"kelvo://link?token=link-secret-9"});
  EXPECT_TRUE(says(L("terminal.link.refused", "This link has expired."))) << process->output();
  EXPECT_TRUE(never("link-secret-9")) << process->output();
}

TEST_F(TerminalTest, HelpAndVersionEndAtOnceAndAnUnknownOptionIsRefused) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {{"--help"}, 0, "kelvo://link?token="},
      {{"--version"}, 0, "KelvoAgent "},
      {{"--bogus"}, 2, "unknown option --bogus"},
  };
  for (const Case& c : cases) {
    auto run = launchAnother(c.args);
    EXPECT_EQ(run->wait(20s), c.status) << c.args[0] << ": " << run->output();
    EXPECT_NE(run->output().find(c.says), std::string::npos) << c.args[0] << ": " << run->output();
  }
}

// An installed program has no scripts of the source tree: the message names what the user can do.
TEST_F(TerminalTest, NoDisplayNamesWhatTheUserCanDo) {
  env["DISPLAY"] = "";
  env.erase("KELVO_SIM_SCENARIO");
  auto run = launchAnother({"--backend=linux"});
  EXPECT_EQ(run->wait(20s), 2) << run->output();
  EXPECT_NE(run->output().find("KelvoAgent: no display: set DISPLAY"), std::string::npos)
      << run->output();
  EXPECT_NE(run->output().find("--backend=sim"), std::string::npos) << run->output();
  EXPECT_EQ(run->output().find("scripts/"), std::string::npos) << run->output();
}

TEST_F(TerminalTest, VerboseAddsOneLinePerRequest) {
  scenario(linkedScenario("secret-44"));
  settings(
      R"({"kelvo.connections": )" +
      dataValue(R"([{"id": "conn_1", "platformName": "Agents Inc", "scopes": ["screen", "input"],
                          "policy": {}}])") +
      "}");
  launch({"--verbose"});
  auto connection = service.waitForConnection(0, 20s);
  ASSERT_TRUE(connection) << process->output();
  connection->sendText(R"({"id": "1", "method": "actions.perform", "connectionId": "conn_1",
      "params": {"actions": [{"type": "wait", "ms": 1}]}})");
  EXPECT_TRUE(says("KelvoAgent: actions.perform from conn_1: ok in ")) << process->output();
  EXPECT_TRUE(never("secret-44")) << process->output();
}

}  // namespace
}  // namespace kelvo::testing
