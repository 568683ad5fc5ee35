// The owner's pause holds against the owner's own hands on the real desktop (no tray: the main
// window carries the pause and the live agents): a double click on "Pause Agents" or on one
// agent's "Pause", the pause key just before a click on the button, a paused agent's "Resume"
// slid under the resting pointer by the service's list, a Space typed after the window manager
// gave the focus back, a Space after a click on one agent's "Pause" handed the focus on, a
// "Resume" back in its place a moment before the click, a paused agent's row renamed under the
// resting pointer. None resumes; the owner's click once the button and its row have said what
// they say for a second does, where they clicked.
#include <thread>

#include <boost/json/serialize.hpp>

#include "accessibility_reader_support.hpp"
#include "answer_hold_support.hpp"
#include "owner_agents_support.hpp"
#include "platform/localization.hpp"
#include "support/accessible_control.hpp"
#include "x_keyboard_support.hpp"
#include "x_pointer_support.hpp"
#include "x_windows_support.hpp"

// Last: Xlib's macros (Bool, None) clash with the headers above.
#include "platform/linux/atspi/atspi_accessibility.hpp"

#include <X11/keysym.h>

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;

// Between the two presses of a double click.
constexpr auto kDoubleClickGap = 150ms;

class OwnerPauseTest : public OwnerAgentsTest {
 protected:
  // The owner clicks again where they were refused, once the hold has passed: taken.
  void retryIsTaken(const FakeConnection& connection, const char* name, const char* ref = nullptr) {
    std::this_thread::sleep_for(kAnswerHold);
    ASSERT_TRUE(clickHere());
    EXPECT_TRUE(event(connection, name, 20s, ref))
        << "the retry was not taken: " << process->output();
  }

  // Waits until the program has the keyboard focus.
  bool focused() {
    return waitFor([&] { return inputFocusPid() == process->pid(); }, 20s);
  }
};

// A double click on "Pause Agents", or the pause key and then the owner's click on the button it
// turned into "Resume Agents": paused, and paused it stays. The owner's click once the button has
// said so for the hold resumes.
enum class Pause { doubleClick, keyThenClick };

class APauseStaysTest : public OwnerPauseTest, public ::testing::WithParamInterface<Pause> {};

TEST_P(APauseStaysTest, ThePauseHoldsAndTheLaterClickResumes) {
  FakeConnection connection = start();
  const auto pause = button(L("menu.pause"));
  ASSERT_TRUE(pause) << "no Pause Agents: " << process->output();
  ASSERT_TRUE(movePointerTo(static_cast<int>(pause->x), static_cast<int>(pause->y)));
  std::this_thread::sleep_for(kAnswerHold + 300ms);
  if (GetParam() == Pause::doubleClick) {
    ASSERT_TRUE(clickHere());
    std::this_thread::sleep_for(kDoubleClickGap);
    ASSERT_TRUE(clickHere());
  } else {
    ASSERT_TRUE(pressPauseKey());
    ASSERT_TRUE(event(connection, "paused")) << process->output();
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(clickHere());
  }
  ASSERT_TRUE(event(connection, "paused")) << process->output();
  EXPECT_FALSE(event(connection, "resumed", 2s)) << "the owner's own click undid the pause";
  retryIsTaken(connection, "resumed");
}

INSTANTIATE_TEST_SUITE_P(Ways, APauseStaysTest,
                         ::testing::Values(Pause::doubleClick, Pause::keyThenClick),
                         [](const auto& way) {
                           return way.param == Pause::doubleClick ? "DoubleClick" : "KeyThenClick";
                         });

// After the owner's click on "Pause Agents" they type in another window, which goes; the window
// manager gives the focus back to the program's window. Their next Space resumes nothing.
TEST_F(OwnerPauseTest, ASpaceAfterTheFocusCameBackResumesNothing) {
  FakeConnection connection = start();
  const auto pause = button(L("menu.pause"));
  ASSERT_TRUE(pause) << process->output();
  std::this_thread::sleep_for(kAnswerHold + 300ms);
  ASSERT_TRUE(clickOn(*pause));
  ASSERT_TRUE(event(connection, "paused")) << process->output();
  ASSERT_TRUE(waitFor([&] { return inputFocusPid() == process->pid(); }, 20s));
  {
    AgentProcess typing({"-geometry", "80x5+40+300", "-e", "cat"}, {}, dir.path() / "typing.log",
                        "/usr/bin/xterm");
    ASSERT_TRUE(waitFor([&] { return inputFocusPid() == typing.pid(); }, 20s));
  }
  ASSERT_TRUE(waitFor([&] { return inputFocusPid() == process->pid(); }, 20s))
      << "the window manager gave the focus elsewhere";
  ASSERT_TRUE(pressKey(XK_space));
  EXPECT_FALSE(event(connection, "resumed", 2s)) << "a Space meant for another window resumed";
}

// One agent's "Pause" double-clicked while the service's list turns it into "Resume": the agent
// stays paused. A paused agent's "Resume" slid by the service's list under the pointer resting on
// another row's "Pause" resumes nothing; the owner's click there a second later does.
TEST_F(OwnerPauseTest, OneAgentsResumeCountsOnlyWhereTheOwnerSawIt) {
  FakeConnection connection = start();
  ASSERT_NO_FATAL_FAILURE(agents(connection, "a1", {}));
  const auto pause = button(L("agents.pause"));
  ASSERT_TRUE(pause) << process->output();
  std::this_thread::sleep_for(kAnswerHold + 300ms);
  const auto first = std::chrono::steady_clock::now();
  ASSERT_TRUE(clickOn(*pause));
  ASSERT_TRUE(event(connection, "agent_pause", 20s, "a1")) << process->output();
  ASSERT_NO_FATAL_FAILURE(agents(connection, "", {"a1"}));
  std::this_thread::sleep_until(first + kDoubleClickGap);
  ASSERT_TRUE(clickHere());
  EXPECT_FALSE(event(connection, "agent_resume", 2s)) << "the double click resumed";

  // b2 holds, a1 is paused below it; the pointer rests on b2's "Pause". Then both are paused,
  // a1 listed first: a1's row, with its "Resume", slides up under the pointer.
  ASSERT_NO_FATAL_FAILURE(agents(connection, "b2", {"a1"}));
  std::optional<base::Point> b2;
  ASSERT_TRUE(waitFor(
      [&] {
        return (b2 = controlCentre(accessibility, process->pid(), L("agents.pause"))).has_value();
      },
      20s));
  ASSERT_TRUE(movePointerTo(static_cast<int>(b2->x), static_cast<int>(b2->y)));
  std::this_thread::sleep_for(kAnswerHold + 300ms);
  ASSERT_NO_FATAL_FAILURE(agents(connection, "", {"a1", "b2"}));
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(clickHere());
  EXPECT_FALSE(event(connection, "agent_resume", 2s)) << "a Resume slid under the pointer resumed";
  retryIsTaken(connection, "agent_resume", "a1");
}

// One agent still works while the computer is paused, or while another agent is paused in the
// next row: the owner clicks its "Pause", the link waits for the service, and Qt hands the focus
// on (to "Resume Agents", to the next row's "Resume"). A Space a moment later resumes nothing.
enum class Beside { computerPaused, agentPaused };

class ASpaceAfterOneAgentsPauseTest : public OwnerPauseTest,
                                      public ::testing::WithParamInterface<Beside> {};

TEST_P(ASpaceAfterOneAgentsPauseTest, ResumesNothing) {
  FakeConnection connection = start();
  const bool computer = GetParam() == Beside::computerPaused;
  if (computer) {
    ASSERT_NO_FATAL_FAILURE(agents(connection, "a1", {}));
    ASSERT_TRUE(pressPauseKey());
    ASSERT_TRUE(event(connection, "paused")) << process->output();
    ASSERT_TRUE(button(L("menu.resume"))) << process->output();
  } else {
    ASSERT_NO_FATAL_FAILURE(agents(connection, "a1", {"b2"}));
    ASSERT_TRUE(button(L("agents.resume"))) << process->output();
  }
  const auto pause = button(L("agents.pause"));
  ASSERT_TRUE(pause) << process->output();
  std::this_thread::sleep_for(kAnswerHold + 300ms);
  ASSERT_TRUE(clickOn(*pause));
  ASSERT_TRUE(event(connection, "agent_pause", 20s, "a1")) << process->output();
  ASSERT_TRUE(focused()) << "the click gave the window no keyboard";
  std::this_thread::sleep_for(1200ms);
  ASSERT_TRUE(pressKey(XK_space));
  if (computer) {
    EXPECT_FALSE(event(connection, "resumed", 2s)) << "a Space resumed every agent";
  } else {
    EXPECT_FALSE(event(connection, "agent_resume", 2s)) << "a Space resumed the next row's agent";
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, ASpaceAfterOneAgentsPauseTest,
                         ::testing::Values(Beside::computerPaused, Beside::agentPaused),
                         [](const auto& way) {
                           return way.param == Beside::computerPaused ? "ComputerPaused"
                                                                      : "AgentPaused";
                         });

// A paused agent's "Resume" the owner has seen, gone while another agent's "Pause" stood in its
// place under the resting pointer, and back: the owner's click moments later resumes nothing.
// Their click once it has shown for the hold does.
TEST_F(OwnerPauseTest, AResumeBackInItsPlaceStartsItsSecond) {
  FakeConnection connection = start();
  ASSERT_NO_FATAL_FAILURE(agents(connection, "", {"c3"}));
  const auto resume = button(L("agents.resume"));
  ASSERT_TRUE(resume) << process->output();
  ASSERT_TRUE(movePointerTo(static_cast<int>(resume->x), static_cast<int>(resume->y)));
  std::this_thread::sleep_for(kAnswerHold + 300ms);
  ASSERT_NO_FATAL_FAILURE(agents(connection, "a1", {}));
  const auto pause = button(L("agents.pause"));
  ASSERT_TRUE(pause) << process->output();
  ASSERT_EQ(pause->y, resume->y) << "the Pause is not where the Resume was";
  std::this_thread::sleep_for(2s);
  ASSERT_NO_FATAL_FAILURE(agents(connection, "", {"c3"}));
  ASSERT_TRUE(button(L("agents.resume"))) << process->output();
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(clickHere());
  EXPECT_FALSE(event(connection, "agent_resume", 2s)) << "a Resume back a moment ago resumed";
  retryIsTaken(connection, "agent_resume", "c3");
}

// The service renames the paused agent whose "Resume" the owner's pointer rests on: that Resume now
// gives back an agent by another name than the owner read. The click 0.3 s later resumes nothing
// and the window says the button changed; the owner's click once the new name has shown for the
// hold resumes.
TEST_F(OwnerPauseTest, ARowRenamedUnderThePointerStartsItsSecond) {
  FakeConnection connection = start();
  ASSERT_NO_FATAL_FAILURE(agents(connection, "", {"b2"}));
  const auto resume = button(L("agents.resume"));
  ASSERT_TRUE(resume) << process->output();
  ASSERT_TRUE(movePointerTo(static_cast<int>(resume->x), static_cast<int>(resume->y)));
  std::this_thread::sleep_for(kAnswerHold + 300ms);
  AccessibilityReader reader;
  const auto application = reader.application(process->pid());
  ASSERT_TRUE(application) << "no screen reader's view of the program";
  const auto renamed = std::chrono::steady_clock::now();
  names["b2"] = "Backup remover";
  ASSERT_NO_FATAL_FAILURE(agents(connection, "", {"b2"}));
  ASSERT_TRUE(waitFor(
      [&] { return reader.extents(*application, L("window.main"), "Backup remover").has_value(); },
      20s))
      << "the row was not renamed";
  std::this_thread::sleep_until(renamed + 300ms);
  if (std::chrono::steady_clock::now() > renamed + 800ms) {
    GTEST_SKIP() << "the desktop was too slow to click within the hold";
  }
  ASSERT_TRUE(clickHere());
  EXPECT_FALSE(event(connection, "agent_resume", 2s)) << "a Resume renamed a moment ago resumed";
  EXPECT_TRUE(waitFor(
      [&] { return reader.extents(*application, L("window.main"), L("hold.changed")).has_value(); },
      10s))
      << "the window did not say why";
  retryIsTaken(connection, "agent_resume", "b2");
}

}  // namespace
}  // namespace kelvo::testing
