// The pause carried from a program to the one that succeeds it (a take-over, a restart), and
// only to it: every other start starts unpaused.
#include "app/pause_hand_over.hpp"

#include <boost/json/serialize.hpp>

#include "agent_state_fixture.hpp"
#include "app/terminal_report.hpp"
#include "platform/localization.hpp"

namespace kelvo::testing {
namespace {

class PauseHandOverTest : public AgentStateTest {
 protected:
  // The start of a program over the settings as the one before it left them.
  void start(bool succeeds) {
    relaunch();
    lines.clear();
    report = std::make_unique<TerminalReport>(
        [this](std::string_view line) { lines.emplace_back(line); });
    report->observe(observing());
    kept = PauseHandOver::begin(*state, *settings, *report, succeeds);
  }
  bool logged(const std::string& summary) {
    for (const auto& entry : state->activity()) {
      if (entry.summary == summary) return true;
    }
    return false;
  }

  std::vector<std::string> lines;
  std::unique_ptr<TerminalReport> report;
  boost::signals2::scoped_connection kept;
};

TEST_F(PauseHandOverTest, OnlyASuccessorOfAPausedProgramStartsPausedAndSaysSo) {
  struct Case {
    const char* name;
    bool endedPaused, succeeds, startsPaused;
  };
  for (const Case& c : {Case{"take-over of a paused program", true, true, true},
                        Case{"take-over of a running program", false, true, false},
                        Case{"ordinary start after a paused program", true, false, false},
                        Case{"ordinary start", false, false, false}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(root_ / "defaults.json");
    start(false);
    state->setPaused(c.endedPaused);
    settle();
    kept.disconnect();
    start(c.succeeds);
    EXPECT_EQ(state->paused(), c.startsPaused);
    EXPECT_EQ(logged(L("activity.pauseKept")), c.startsPaused);
    const std::string said = L("status.paused") + " (" + L("terminal.pauseKept") + ")";
    EXPECT_EQ(std::find(lines.begin(), lines.end(), said) != lines.end(), c.startsPaused);
  }
}

// The pause is kept as it changes, whoever changes it: the program that succeeds this one reads
// its last value, and an ordinary start clears what an earlier program left.
TEST_F(PauseHandOverTest, ThePauseIsKeptAsItChangesAndAnOrdinaryStartForgetsIt) {
  start(false);
  state->setPaused(true);
  state->setPaused(false);
  state->setPaused(true);
  start(false);
  EXPECT_FALSE(state->paused());
  start(true);
  EXPECT_FALSE(state->paused()) << "the ordinary start before it had left its pause behind";
}

}  // namespace
}  // namespace kelvo::testing
