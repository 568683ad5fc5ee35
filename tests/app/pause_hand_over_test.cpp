// The owner's pause carried from a program to the one that succeeds it (a take-over, a restart),
// and only the owner's: the program's own pause for an update or a removal ends with it, and
// every other start starts unpaused.
#include "app/pause_hand_over.hpp"

#include <functional>
#include <vector>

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
  bool said(const char* cause) {
    const std::string line = L("status.paused") + " (" + L(cause) + ")";
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // How a start began: unpaused, with the owner's pause kept, or with an older program's pause
  // kept (whose it was, that program did not say).
  enum class Began { unpaused, ownersPause, earlierPause };
  Began began() {
    const bool owners = logged(L("activity.ownerPauseKept")) && said("terminal.ownerPauseKept");
    const bool earlier = logged(L("activity.pauseKept")) && said("terminal.pauseKept");
    EXPECT_EQ(state->paused(), owners || earlier);
    EXPECT_FALSE(owners && earlier);
    return owners ? Began::ownersPause : earlier ? Began::earlierPause : Began::unpaused;
  }

  std::vector<std::string> lines;
  std::unique_ptr<TerminalReport> report;
  boost::signals2::scoped_connection kept;
};

TEST_F(PauseHandOverTest, ASuccessorStartsPausedOnlyForTheOwnersPauseAndSaysSo) {
  using Step = std::function<void(AgentState&)>;
  const Step pause = [](AgentState& s) { s.setPaused(true); };
  const Step resume = [](AgentState& s) { s.setPaused(false); };
  const Step update = [](AgentState& s) { s.pauseForUpdate(); };
  const Step removal = [](AgentState& s) { s.setProgramRemoved(); };
  const Step key = [this](AgentState& s) {
    s.pauseKeyHandler()();
    settle();
  };
  struct Case {
    const char* name;
    std::vector<Step> run;
    bool succeeds;
    Began begins;
  };
  const auto owners = Began::ownersPause;
  const auto unpaused = Began::unpaused;
  for (const Case& c : {
           Case{"never paused", {}, true, unpaused},
           Case{"the owner's pause", {pause}, true, owners},
           Case{"the pause key", {key}, true, owners},
           Case{"the update's pause", {update}, true, unpaused},
           Case{"the owner's pause, then the update's", {pause, update}, true, owners},
           Case{"the update's, then the owner's resume and pause",
                {update, resume, pause},
                true,
                owners},
           Case{"the update's, lifted by the pause key", {update, key}, true, unpaused},
           Case{"the update's, lifted and set again by the key", {update, key, key}, true, owners},
           Case{"the owner's pause and resume, then the update's",
                {pause, resume, update},
                true,
                unpaused},
           Case{"a removal", {removal}, true, unpaused},
           Case{"the owner's pause, then a removal", {pause, removal}, true, owners},
           Case{"an ordinary start after the owner's pause", {pause}, false, unpaused},
       }) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(root_ / "defaults.json");
    start(false);
    for (const Step& step : c.run) step(*state);
    settle();
    kept.disconnect();
    start(c.succeeds);
    EXPECT_EQ(began(), c.begins);
  }
}

// The owner's pause, kept, is the owner's in the successor too, and goes on again; an ordinary
// start forgets it.
TEST_F(PauseHandOverTest, AKeptPauseGoesOnUntilAnOrdinaryStart) {
  start(false);
  state->setPaused(true);
  state->setPaused(false);
  state->setPaused(true);
  start(true);
  EXPECT_EQ(began(), Began::ownersPause);
  EXPECT_TRUE(state->ownerPaused());
  start(true);
  EXPECT_EQ(began(), Began::ownersPause);
  start(false);
  EXPECT_EQ(began(), Began::unpaused);
  start(true);
  EXPECT_EQ(began(), Began::unpaused) << "the ordinary start before it had left its pause behind";
}

// What earlier programs left: the pause under the one key, whatever made it, is kept without
// saying whose it was (also when the key beside it was left by a later program before the
// earlier one ran again); no word at all is no pause.
TEST_F(PauseHandOverTest, AnEarlierProgramsPauseIsKeptWithoutSayingWhoseItWas) {
  struct Case {
    const char* name;
    std::optional<bool> pausedAtEnd, byOwner;
    Began begins;
  };
  for (const Case& c : {
           Case{"the plain pause", true, std::nullopt, Began::earlierPause},
           Case{"the plain pause beside a later program's no", true, false, Began::earlierPause},
           Case{"the plain no beside a later program's yes", false, true, Began::unpaused},
           Case{"no word", std::nullopt, std::nullopt, Began::unpaused},
       }) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(root_ / "defaults.json");
    relaunch();
    if (c.pausedAtEnd) settings->setBool(PauseHandOver::kKey, *c.pausedAtEnd);
    if (c.byOwner) settings->setBool(PauseHandOver::kByOwnerKey, *c.byOwner);
    start(true);
    EXPECT_EQ(began(), c.begins);
    // Written in this program's form from now on.
    EXPECT_EQ(settings->getBool(PauseHandOver::kKey), state->paused());
    EXPECT_EQ(settings->getBool(PauseHandOver::kByOwnerKey), state->paused());
  }
}

}  // namespace
}  // namespace kelvo::testing
