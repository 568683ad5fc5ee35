#include "commands/confirmation_presenter.hpp"

#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "platform/localization.hpp"
#include "platform/sim/sim_question_panels.hpp"
#include "platform/sim/sim_screens.hpp"
#include "platform/sim/sim_workspace.hpp"
#include "platform/virtual_clock.hpp"
#include "protocol/agent_error.hpp"

namespace kelvo {
namespace {

using Answer = platform::QuestionPanel::Answer;
using platform::Task;
using namespace std::chrono_literals;

constexpr std::int64_t kMinute = 60000;

class ConfirmationPresenterTest : public ::testing::Test {
 protected:
  ConfirmationPresenterTest()
      : workspace({{.pid = 501, .bundleId = "com.example.Mail", .name = "Mail", .active = true}},
                  std::vector<platform::WindowEntry>{
                      {.id = 7, .pid = 501, .title = "Inbox", .frame = {0, 0, 800, 600}}}),
        screens(std::vector<platform::ScreenInfo>{{.width = 1920, .height = 1080}}),
        panels(screens),
        presenter({.panels = panels,
                   .monotonic = time.monotonic(),
                   .main = io.get_executor(),
                   .workspace = &workspace}) {}

  // Starts a question; its decision lands in the returned slot once answered.
  std::shared_ptr<std::optional<ConfirmationDecision>> start(Task<ConfirmationDecision> task) {
    auto slot = std::make_shared<std::optional<ConfirmationDecision>>();
    boost::asio::co_spawn(io, std::move(task),
                          [slot](std::exception_ptr, ConfirmationDecision d) { *slot = d; });
    settle();
    return slot;
  }
  auto askShell(std::string command = "ls", std::int64_t timeoutMs = kMinute) {
    return start(
        presenter.ask(ConfirmationSubject::shellCommand(std::move(command)), "Acme", timeoutMs));
  }
  auto askChoice(std::int64_t timeoutMs = kMinute) {
    return start(
        presenter.askChoice("Run queued commands?", "3 commands", "Run", "Skip", timeoutMs));
  }
  void answer(Answer what, bool remember = false) {
    ASSERT_TRUE(panels.answerFront(what, remember)) << "no panel on screen";
    settle();
  }
  void settle() {
    io.restart();
    io.poll();
  }
  void advance(platform::Duration by) {
    time.advance(by, [this] { settle(); });
  }
  std::optional<std::int32_t> frontPid() {
    auto front = workspace.frontmostApplication();
    return front ? std::optional(front->pid) : std::nullopt;
  }

  boost::asio::io_context io;
  platform::VirtualTime time;
  platform::SimWorkspace workspace;
  platform::SimScreens screens;
  platform::SimQuestionPanels panels;
  ConfirmationPresenter presenter;
};

TEST_F(ConfirmationPresenterTest, PanelShowsTheWholeSubjectAndItsPlatform) {
  const std::string longCommand = "find / -name '*.log' " + std::string(600, 'x') + " | wc -l";
  auto decision = askShell(longCommand);
  ASSERT_EQ(panels.openCount(), 1u);
  const auto texts = panels.panels().back().texts;
  EXPECT_EQ(texts.title, ConfirmationSubject::shellCommand("").title());
  EXPECT_EQ(texts.detail, "Acme\n\n" + longCommand);
  EXPECT_TRUE(texts.showsRemember);
  EXPECT_FALSE(*decision);
  answer(Answer::allow);
  EXPECT_EQ(*decision, ConfirmationDecision::allowed(false));
}

TEST_F(ConfirmationPresenterTest, AnswersMapToDecisions) {
  struct Case {
    const char* name;
    bool choice;
    std::optional<Answer> answer;  // none: nobody answers before the time-out
    bool remember;
    ConfirmationDecision expected;
  };
  const Case cases[] = {
      {"allow", false, Answer::allow, false, ConfirmationDecision::allowed(false)},
      {"allow, remembered", false, Answer::allow, true, ConfirmationDecision::allowed(true)},
      {"deny", false, Answer::deny, false, ConfirmationDecision::denied()},
      {"closing a confirmation denies", false, Answer::close, false,
       ConfirmationDecision::denied()},
      {"no answer", false, std::nullopt, false, ConfirmationDecision::timedOut()},
      {"question: allow never remembers", true, Answer::allow, true,
       ConfirmationDecision::allowed(false)},
      {"question: deny", true, Answer::deny, false, ConfirmationDecision::denied()},
      {"question: closing is no answer", true, Answer::close, false,
       ConfirmationDecision::timedOut()},
      {"question: no answer", true, std::nullopt, false, ConfirmationDecision::timedOut()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    presenter.reset();
    auto decision = c.choice ? askChoice() : askShell();
    ASSERT_TRUE(presenter.hasOpenQuestion());
    if (c.answer) {
      answer(*c.answer, c.remember);
    } else {
      advance(59999ms);
      EXPECT_FALSE(*decision) << "answered before the time-out";
      advance(1ms);
    }
    EXPECT_EQ(*decision, c.expected);
    EXPECT_FALSE(presenter.hasOpenQuestion());
    EXPECT_EQ(panels.openCount(), 0u);
  }
}

TEST_F(ConfirmationPresenterTest, RememberedKindIsAllowedWithoutPanelForEveryConnection) {
  auto first = askShell("ls");
  answer(Answer::allow, /*remember=*/true);
  ASSERT_EQ(*first, ConfirmationDecision::allowed(true));
  EXPECT_TRUE(presenter.sessionAllowances().contains("shell"));

  const auto shownBefore = panels.panels().size();
  auto other =
      start(presenter.ask(ConfirmationSubject::shellCommand("rm -rf build"), "Other", kMinute));
  EXPECT_EQ(*other, ConfirmationDecision::allowed(true));
  EXPECT_EQ(panels.panels().size(), shownBefore) << "no panel for a remembered kind";
  EXPECT_FALSE(presenter.hasOpenQuestion());

  // Another kind still asks; an allow without the box remembers nothing.
  auto url = start(presenter.ask(ConfirmationSubject::openUrl("mailto:a@b"), "Acme", kMinute));
  EXPECT_TRUE(presenter.hasOpenQuestion());
  answer(Answer::allow);
  EXPECT_EQ(*url, ConfirmationDecision::allowed(false));
  EXPECT_FALSE(presenter.sessionAllowances().contains("open_url"));
  auto again = start(presenter.ask(ConfirmationSubject::openUrl("mailto:a@b"), "Acme", kMinute));
  EXPECT_TRUE(presenter.hasOpenQuestion()) << "an unremembered kind asks again";
  answer(Answer::deny);
  EXPECT_EQ(*again, ConfirmationDecision::denied());
}

TEST_F(ConfirmationPresenterTest, EveryPanelsAnswerIsAnnouncedOnceWithItsTexts) {
  std::vector<std::pair<std::string, ConfirmationDecision>> heard;
  presenter.answered().connect(
      [&](const platform::QuestionPanels::Texts& texts, ConfirmationDecision decision) {
        heard.emplace_back(texts.title, decision);
      });
  auto first = askShell();
  answer(Answer::allow, true);
  auto remembered = askShell();  // answered without a panel
  auto choice = askChoice(1000);
  advance(2s);
  ASSERT_TRUE(first->has_value() && remembered->has_value() && choice->has_value());
  const std::vector<std::pair<std::string, ConfirmationDecision>> expected{
      {L("confirm.title.shell"), ConfirmationDecision::allowed(true)},
      {"Run queued commands?", ConfirmationDecision::timedOut()},
  };
  EXPECT_EQ(heard, expected);
}

TEST_F(ConfirmationPresenterTest, OnlyTheFirstDecisionCounts) {
  int decisions = 0;
  boost::asio::co_spawn(io, presenter.ask(ConfirmationSubject::shellCommand("ls"), "Acme", 1000),
                        [&](std::exception_ptr, ConfirmationDecision d) {
                          ++decisions;
                          EXPECT_EQ(d, ConfirmationDecision::denied());
                        });
  settle();
  answer(Answer::deny);
  advance(5s);  // the time-out would have fired by now
  EXPECT_FALSE(panels.answerFront(Answer::allow)) << "a decided panel is off the screen";
  settle();
  EXPECT_EQ(decisions, 1);
}

TEST_F(ConfirmationPresenterTest, TimeOutsOfZeroNegativeAndHuge) {
  auto zero = askShell("ls", 0);
  auto negative = askShell("ls", -5);
  EXPECT_EQ(panels.openCount(), 2u) << "both are shown first";
  advance(0ms);
  EXPECT_EQ(*zero, ConfirmationDecision::timedOut());
  EXPECT_EQ(*negative, ConfirmationDecision::timedOut());
  auto huge = askShell("ls", std::numeric_limits<std::int64_t>::max());
  advance(std::chrono::hours(24 * 365));
  EXPECT_FALSE(*huge) << "a huge time-out must not wrap round to an early one";
  answer(Answer::allow);
  EXPECT_EQ(*huge, ConfirmationDecision::allowed(false));
}

TEST_F(ConfirmationPresenterTest, TwoPanelsAreAnsweredIndependently) {
  auto confirmation = askShell();
  const base::Rect centred{750, 450, 420, 180};
  EXPECT_EQ(presenter.lastPanelFrame(), centred);
  auto question = askChoice();
  EXPECT_EQ(presenter.lastPanelFrame(), centred) << "a question leaves the frame alone";
  EXPECT_EQ(panels.openCount(), 2u);

  answer(Answer::deny);  // the front panel: the question
  EXPECT_EQ(*question, ConfirmationDecision::denied());
  EXPECT_FALSE(*confirmation);
  EXPECT_TRUE(presenter.hasOpenQuestion());
  EXPECT_EQ(presenter.lastPanelFrame(), centred);

  answer(Answer::allow);
  EXPECT_EQ(*confirmation, ConfirmationDecision::allowed(false));
  EXPECT_FALSE(presenter.hasOpenQuestion());
  EXPECT_EQ(presenter.lastPanelFrame(), std::nullopt);
}

TEST_F(ConfirmationPresenterTest, FocusGoesBackOnceTheLastPanelIsAnswered) {
  ASSERT_EQ(frontPid(), 501);
  auto first = askShell();
  EXPECT_EQ(frontPid(), 501) << "the panel took the focus";
  // The owner puts the focus on the panels (this program is not among the listed applications).
  workspace.activate(workspace.ownPid());
  auto second = askChoice();
  answer(Answer::allow);
  EXPECT_EQ(frontPid(), std::nullopt) << "a panel still waits";
  answer(Answer::close);
  EXPECT_EQ(frontPid(), 501);
  EXPECT_EQ(*first, ConfirmationDecision::denied());
}

// Answered while the owner works elsewhere (a time-out, or the focus never on the panel): the
// focus stays where the owner is.
TEST_F(ConfirmationPresenterTest, FocusElsewhereStaysWhereItIs) {
  workspace.setApplications({{.pid = 501, .bundleId = "com.example.Mail", .name = "Mail"},
                             {.pid = 502, .bundleId = "com.example.Editor", .name = "Editor"}});
  workspace.activate(501);
  auto question = askShell("ls", 1000);
  workspace.activate(502);
  advance(1s);
  EXPECT_EQ(*question, ConfirmationDecision::timedOut());
  EXPECT_EQ(frontPid(), 502);
}

TEST_F(ConfirmationPresenterTest, ConfirmTurnsRefusalsIntoErrors) {
  struct Case {
    std::optional<Answer> answer;
    std::optional<AgentError> refusal;
  };
  const Case cases[] = {{Answer::allow, std::nullopt},
                        {Answer::deny, AgentError::deniedByUser},
                        {Answer::close, AgentError::deniedByUser},
                        {std::nullopt, AgentError::confirmationTimeout}};
  for (const auto& c : cases) {
    std::optional<std::optional<AgentError>> outcome;
    boost::asio::co_spawn(
        io, presenter.confirm(ConfirmationSubject::submitButton("Send"), "Acme", kMinute),
        [&](std::exception_ptr failure) {
          outcome.emplace();
          if (!failure) return;
          try {
            std::rethrow_exception(failure);
          } catch (const AgentErrorException& error) {
            *outcome = error.error();
          }
        });
    settle();
    if (c.answer) {
      answer(*c.answer);
    } else {
      advance(60s);
    }
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, c.refusal);
  }
}

// A window manager that gives the focus when the test says so, not when asked.
class SlowWindowManager final : public platform::Workspace {
 public:
  std::optional<std::uint64_t> active = 7;
  std::vector<std::uint64_t> asked;
  std::vector<platform::RunningApplication> runningApplications() override { return {}; }
  std::optional<platform::RunningApplication> frontmostApplication() override { return {}; }
  std::optional<platform::RunningApplication> application(std::int32_t) override { return {}; }
  std::optional<std::vector<platform::WindowEntry>> windows(bool) override { return {}; }
  std::int32_t ownPid() const override { return 1; }
  void setOwnWindowLayer(std::uint64_t, int) override {}
  void setOwnWindow(std::uint64_t, bool) override {}
  bool isOwnWindow(std::uint64_t) const override { return false; }
  std::optional<std::uint64_t> activeWindowId() override { return active; }
  bool activateWindow(std::uint64_t id) override {
    asked.push_back(id);
    return true;
  }
};

TEST_F(ConfirmationPresenterTest, AnAllowanceWaitsUntilTheFocusIsBackForAtMostTwoSeconds) {
  SlowWindowManager manager;
  ConfirmationPresenter slow({.panels = panels,
                              .monotonic = time.monotonic(),
                              .main = io.get_executor(),
                              .workspace = &manager});
  auto decision = start(slow.ask(ConfirmationSubject::shellCommand("ls"), "Acme", kMinute));
  manager.active = 99;  // the panel
  answer(Answer::allow);
  EXPECT_EQ(manager.asked, std::vector<std::uint64_t>{7});
  advance(500ms);
  EXPECT_FALSE(*decision) << "keys sent now would reach the panel's leftovers";
  manager.active = 7;
  advance(20ms);
  EXPECT_EQ(*decision, ConfirmationDecision::allowed(false));

  // A window that never takes the focus back holds an allowance two seconds.
  auto late = start(slow.ask(ConfirmationSubject::shellCommand("make"), "Acme", kMinute));
  manager.active = 99;
  answer(Answer::allow);
  advance(1990ms);
  EXPECT_FALSE(*late);
  advance(20ms);
  EXPECT_EQ(*late, ConfirmationDecision::allowed(false));

  // A denial lets nothing run after it: it is answered at once, the focus on its way back or not.
  manager.active = 7;
  auto denied = start(slow.ask(ConfirmationSubject::shellCommand("rm"), "Acme", kMinute));
  manager.active = 99;
  answer(Answer::deny);
  advance(20ms);
  EXPECT_EQ(*denied, ConfirmationDecision::denied());
  EXPECT_EQ(manager.asked.back(), 7U) << "the focus was not asked back";
}

}  // namespace
}  // namespace kelvo
