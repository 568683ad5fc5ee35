// What the person at the terminal is told: the command line and the report's lines.
#include "app/terminal_report.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "app/agent_state_fixture.hpp"
#include "app/command_line.hpp"
#include "commands/confirmation_presenter.hpp"
#include "platform/localization.hpp"
#include "platform/sim/sim_question_panels.hpp"
#include "platform/sim/sim_screens.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;
using Case = GatewayConnectionState::Case;

TEST(CommandLineTest, OptionsAddressesAndRefusals) {
  struct Row {
    std::vector<std::string> args;
    bool ok;
    bool help, version, verbose;
    std::optional<std::string> linkAddress;
  };
  const Row rows[] = {
      {{}, true, false, false, false, {}},
      {{"--help"}, true, true, false, false, {}},
      {{"-h"}, true, true, false, false, {}},
      {{"--version"}, true, false, true, false, {}},
      {{"--verbose", "kelvo://link?token=a"}, true, false, false, true, {"kelvo://link?token=a"}},
      // Values of the backend options are theirs, in either form.
      {{"--backend", "sim", "--scenario=x.json", "u"}, true, false, false, false, {}},
      // Only one offer can be on show: the last link address acts.
      {{"kelvo://link?token=a", "kelvo://link?token=b", "https://x", "kelvo://link?"},
       true,
       false,
       false,
       false,
       "kelvo://link?token=b"},
      {{"--backend=sim"}, true, false, false, false, {}},
      {{"--backend"}, false, false, false, false, {}},
      {{"--bogus"}, false, false, false, false, {}},
      {{"-x"}, false, false, false, false, {}},
      {{"--backendx=sim"}, false, false, false, false, {}},
  };
  for (const auto& row : rows) {
    std::string joined;
    for (const auto& a : row.args) joined += a + " ";
    auto line = parseCommandLine(row.args);
    ASSERT_EQ(bool(line), row.ok) << joined;
    if (!line) {
      EXPECT_FALSE(line.error().empty());
      continue;
    }
    EXPECT_EQ(line->help, row.help) << joined;
    EXPECT_EQ(line->version, row.version) << joined;
    EXPECT_EQ(line->verbose, row.verbose) << joined;
    EXPECT_EQ(line->linkAddress, row.linkAddress) << joined;
  }
  EXPECT_NE(parseCommandLine({"--bogus"}).error().find("--bogus"), std::string::npos);
  for (const char* listed :
       {"--backend", "--scenario", "--verbose", "--version", "--help", "KELVO_SETTINGS_FILE",
        "KELVO_INFO_FILE", "KELVO_SIM_CONTROL", "KELVO_SKIP_LOCATION_CHECK",
        "KELVO_INSTALLED_PROGRAM", "kelvo://link?token="}) {
    EXPECT_NE(helpText().find(listed), std::string::npos) << listed;
  }
}

class TerminalReportTest : public AgentStateTest {
 protected:
  TerminalReport& report(bool verbose = false) {
    if (!report_) {
      report_ = std::make_unique<TerminalReport>(
          [this](std::string_view line) { lines.emplace_back(line); }, verbose);
      report_->observe(agent());
    }
    return *report_;
  }
  std::vector<std::string> lines;
  std::unique_ptr<TerminalReport> report_;
};

TEST_F(TerminalReportTest, OneLinePerConnectionChangeWithReasonAndNextAttempt) {
  report();
  const auto next = time.wall().now() + 7s;
  agent().setGatewayState(GatewayConnectionState::connecting());
  agent().setGatewayState(GatewayConnectionState::connected());
  agent().setGatewayState(GatewayConnectionState::retrying(L("gateway.reason.lost"), next));
  agent().setGatewayState(GatewayConnectionState::connecting());  // announced by the line before
  agent().setGatewayState(GatewayConnectionState::tokenRejected());
  agent().setGatewayState(GatewayConnectionState::tokenRejected());  // no change, no line
  agent().setGatewayState(GatewayConnectionState::notLinked());

  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], L("gateway.connecting"));
  EXPECT_EQ(lines[1], L("activity.connected"));
  EXPECT_NE(lines[2].find(L("gateway.reason.lost")), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find(localClockTime(next)), std::string::npos) << lines[2];
  EXPECT_EQ(lines[3], L("gateway.tokenRejected") + ": " + L("gateway.tokenRejected.detail"));
  EXPECT_NE(lines[4].find("kelvo://link?token="), std::string::npos) << lines[4];
}

TEST_F(TerminalReportTest, NotLinkedAtStartIsSaidOnceTheStartHasRun) {
  report().startSequenceDone();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with(L("gateway.notLinked"))) << lines[0];

  lines.clear();
  agent().setGatewayState(GatewayConnectionState::connecting());
  lines.clear();
  report().startSequenceDone();
  EXPECT_TRUE(lines.empty()) << "a linked computer needs no hint";
}

TEST_F(TerminalReportTest, AKeyringThatCannotGiveTheTokenIsSaidOnceAndNotAsNotLinked) {
  report();
  agent().setGatewayState(GatewayConnectionState::keyringLocked());
  agent().setGatewayState(GatewayConnectionState::keyringLocked());  // no change, no line
  report().startSequenceDone();
  agent().setGatewayState(GatewayConnectionState::noKeyring());
  agent().setGatewayState(GatewayConnectionState::keyringNotAnswering());
  agent().setGatewayState(GatewayConnectionState::keyringFailing("file damaged"));
  agent().setGatewayState(GatewayConnectionState::keyringFailing("file damaged"));
  EXPECT_EQ(lines, (std::vector<std::string>{L("terminal.keyringLocked"), L("terminal.noKeyring"),
                                             L("terminal.keyringNotAnswering"),
                                             L("terminal.keyringFailing", "file damaged")}));
}

TEST_F(TerminalReportTest, PauseLinesSayByWhat) {
  report().pauseCause(L("terminal.pauseKey"));
  agent().setPaused(true);
  agent().setPaused(false);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], L("status.paused") + " (" + L("terminal.pauseKey") + ")");
  EXPECT_EQ(lines[1], L("terminal.resumed")) << "the cause is used once";
}

TEST_F(TerminalReportTest, RequestsOnlyWhenVerboseAndNoLineCanBeForged) {
  report().request("screenshot", "c1", "ok", 1500us);
  EXPECT_TRUE(lines.empty());
  report_.reset();
  report(true).request("screenshot", "c1", "ok", 1500us);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "screenshot from c1: ok in 1.5 ms");

  report().line("Link refused: bad\nKelvoAgent: Connected\r");
  EXPECT_EQ(lines.back(), "Link refused: bad KelvoAgent: Connected ");
}

TEST_F(TerminalReportTest, TheOwnersAnswersAreSaidWithTheButtonPressed) {
  using Answer = platform::QuestionPanel::Answer;
  platform::SimScreens screens(std::vector<platform::ScreenInfo>{{.width = 1920, .height = 1080}});
  platform::SimQuestionPanels panels(screens);
  ConfirmationPresenter presenter(
      {.panels = panels, .monotonic = time.monotonic(), .main = io.get_executor()});
  report().observe(presenter);
  const auto askShell = [&] {
    boost::asio::co_spawn(
        io, presenter.ask(ConfirmationSubject::shellCommand("rm -r x"), "Acme", 60000),
        boost::asio::detached);
    settle();
  };
  const auto askChoice = [&] {
    boost::asio::co_spawn(
        io, presenter.askChoice("Share recordings?", "detail", "Share", "Keep", 60000),
        boost::asio::detached);
    settle();
  };
  const auto answer = [&](Answer what, bool remember) {
    ASSERT_TRUE(panels.answerFront(what, remember));
    settle();
  };

  askShell();
  answer(Answer::deny, false);
  askShell();
  answer(Answer::allow, true);
  askShell();  // remembered: no question, no line
  askChoice();
  answer(Answer::allow, false);
  askChoice();
  advance(std::chrono::minutes(2));

  const std::string shell = L("confirm.title.shell");
  const std::vector<std::string> expected{
      L("terminal.answered", shell, L("confirm.deny")),
      L("terminal.answered", shell, L("confirm.allow") + " (" + L("confirm.rememberSession") + ")"),
      L("terminal.answered", "Share recordings?", "Share"),
      L("terminal.unanswered", "Share recordings?"),
  };
  EXPECT_EQ(lines, expected);
  for (const auto& line : lines) EXPECT_EQ(line.find("rm -r x"), std::string::npos) << line;
}

}  // namespace
}  // namespace kelvo::testing
