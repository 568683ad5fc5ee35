// The owner's turn in the windows that give power back (the main window, the tray panel), on the
// simulated desktop and virtual time: a press counts only on what the owner has seen under the
// pointer for a second, never as the second press of a double click; keys reach a control that
// grants only after the owner's click made after it took its present meaning; every path to a
// grant (a click, a key, a choice) keeps the one hold, and declining acts at once.
#include "ui/answer_hold.hpp"

#include <QComboBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QWindow>

#include "app/queue_coordinator.hpp"
#include "platform/localization.hpp"
#include "platform/sim/sim_workspace.hpp"
#include "service/gateway_connection_state.hpp"
#include "ui/main_window.hpp"
#include "ui/menu_bar_content.hpp"
#include "ui_fixture.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;

class AnswerHoldTest : public UiTest {
 protected:
  AnswerHoldTest() {
    state->setGatewayState(GatewayConnectionState::connected());
    services->workspace = &workspace;
    services->monotonic = &time.monotonic();
  }

  // The window shown, and seen whole for longer than the hold.
  template <class View>
  std::unique_ptr<View> shown() {
    auto view = std::make_unique<View>(*services);
    view->show();
    view->activateWindow();
    settle();
    advance(2s);
    return view;
  }
  void advance(platform::Duration by) {
    time.advance(by);
    settle();
  }
  // The server's clock runs with the virtual one: a press stamped now was made now.
  std::uint32_t serverNow() {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.monotonic().now()).count();
    const auto now = static_cast<std::uint32_t>(1'000'000 + ms);
    workspace.setServerTime(now);
    return now;
  }
  // The owner's click on `widget`, made now.
  void click(QWidget& widget) {
    QWidget& window = *widget.window();
    const QPointF point = widget.mapTo(&window, widget.rect().center());
    const auto stamp = serverNow();
    for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent event(type, point, widget.mapToGlobal(widget.rect().center()), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                        Qt::NoModifier);
      event.setTimestamp(stamp);
      QApplication::sendEvent(window.windowHandle(), &event);
    }
    settle();
  }
  // Space, typed into `window` whatever has its focus.
  void space(QWidget& window) {
    for (auto type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QKeyEvent event(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
      QApplication::sendEvent(window.windowHandle(), &event);
    }
    settle();
  }
  std::uint64_t idOf(QWidget& window) { return static_cast<std::uint64_t>(window.winId()); }

  platform::SimWorkspace workspace;
};

// A double click on "Pause Agents", or the pause key just before a click on it: the button says
// "Resume Agents" by the second press, which the owner never saw there. The pause holds; the
// owner's click once it has said so for a second resumes.
TEST_F(AnswerHoldTest, APauseIsNotUndoneByTheClickThatFollowsIt) {
  struct Case {
    const char* name;
    bool byKey;  // the pause key, else a click on Pause
    platform::Duration then;
  };
  for (const Case& c : {Case{"double click", false, 200ms}, Case{"key, then a click", true, 300ms},
                        Case{"click, then a click after the interval", false, 700ms}}) {
    SCOPED_TRACE(c.name);
    state->setPaused(false);
    auto view = shown<MainWindow>();
    QPushButton& action = *find(*view, "statusAction");
    ASSERT_EQ(action.text().toStdString(), L("menu.pause"));
    if (c.byKey) {
      state->setPaused(true);
      settle();
    } else {
      click(action);
    }
    ASSERT_TRUE(state->paused());
    ASSERT_EQ(action.text().toStdString(), L("menu.resume"));
    advance(c.then);
    click(action);
    EXPECT_TRUE(state->paused()) << "resumed by a press on what was Pause a moment before";
    EXPECT_TRUE(find<QLabel>(*view, "resumeHint")->isVisible()) << "said nothing";
    advance(1500ms);
    click(action);
    EXPECT_FALSE(state->paused()) << "the owner's later click did not resume";
  }
}

// After the owner's click on Pause the button is Resume, the focus off it; a Space, with the focus
// given back to the window or not, resumes nothing. A click that counts after the change lets
// keys through again.
TEST_F(AnswerHoldTest, ASpaceMeantForAnotherWindowResumesNothing) {
  auto view = shown<MainWindow>();
  QPushButton& action = *find(*view, "statusAction");
  action.setFocus();
  click(action);
  ASSERT_TRUE(state->paused());
  advance(2s);
  action.setFocus();  // as a window manager's focus given back would leave it
  space(*view);
  EXPECT_TRUE(state->paused()) << "a Space resumed";
  view->clearFocus();
  QWidget other;
  other.show();
  other.activateWindow();
  settle();
  view->activateWindow();
  action.setFocus();
  settle();
  space(*view);
  EXPECT_TRUE(state->paused()) << "a Space after the focus came back resumed";
  // The owner's click elsewhere in the window, then Space on Resume.
  click(*find<QLabel>(*view, "statusTitle"));
  action.setFocus();
  space(*view);
  EXPECT_FALSE(state->paused()) << "the owner's key after their click did nothing";
}

// One agent's Pause double-clicked, and a paused agent's Resume slid under the pointer by the
// service's next list: neither resumes. The owner's click on a Resume seen for a second does.
TEST_F(AnswerHoldTest, OneAgentsResumeCountsOnlyWhereTheOwnerSawIt) {
  const auto one = agent("a1", "One"), two = agent("a2", "Two");
  state->setLiveAgents(ComputerAgents{.holder = one, .waiting = {two}});
  auto view = shown<MenuBarContent>();
  const auto toggleOf = [&](const char* ref) -> QPushButton* {
    for (auto* toggle : view->findChildren<QPushButton*>("agentToggle")) {
      if (toggle->property("agentRef").toString() == QLatin1String(ref)) return toggle;
    }
    return nullptr;
  };
  click(*toggleOf("a1"));
  ASSERT_EQ(agentPauses, std::vector<std::string>{"a1:pause"});
  // The service's list comes before the second press of the double click.
  state->setLiveAgents(ComputerAgents{.waiting = {two}, .paused = {one}});
  settle();
  advance(150ms);
  click(*toggleOf("a1"));
  EXPECT_EQ(agentPauses, std::vector<std::string>{"a1:pause"}) << "the double click resumed";

  // Two paused, listed the other way round: each Resume is where the other was.
  advance(2s);
  state->setLiveAgents(ComputerAgents{.paused = {one, two}});
  settle();
  advance(2s);
  state->setLiveAgents(ComputerAgents{.paused = {two, one}});
  settle();
  advance(500ms);
  agentPauses.clear();
  click(*toggleOf("a1"));
  EXPECT_TRUE(agentPauses.empty()) << "a Resume slid under the pointer resumed";
  advance(1500ms);
  click(*toggleOf("a1"));
  EXPECT_EQ(agentPauses, std::vector<std::string>{"a1:resume"});
}

// The tray panel builds its controls afresh on each change of the state: a Resume built again in
// the place of the one the owner has seen keeps its time, and a change that shows nothing new
// refuses nothing.
TEST_F(AnswerHoldTest, AResumeBuiltAgainInItsPlaceKeepsItsTime) {
  state->setPaused(true);
  auto view = shown<MenuBarContent>();
  QPushButton* before = find(*view, "statusAction");
  state->setKeepAwakeWhileWorking(!state->keepAwakeWhileWorking());  // the panel is built again
  settle();
  ASSERT_NE(find(*view, "statusAction"), before) << "not built again";
  click(*find(*view, "statusAction"));
  EXPECT_FALSE(state->paused()) << "a Resume the owner had seen for two seconds was refused";
}

// Restart starts a program that runs unpaused: it keeps the hold. Quit of a removed program acts
// at once, as Pause does.
TEST_F(AnswerHoldTest, RestartKeepsTheHold) {
  int restarts = 0;
  services->restart = [&] { ++restarts; };
  state->setUpdateWaiting("1.3.0");
  auto updated = shown<MainWindow>();
  QPushButton& restart = *find(*updated, "statusAction");
  ASSERT_EQ(restart.text().toStdString(), L("status.action.restart"));
  workspace.setVisibility(idOf(*updated), platform::WindowVisibility::State::whole);
  advance(400ms);
  restart.click();  // a screen reader's press, or Space on it
  EXPECT_EQ(restarts, 0) << "restarted within the hold";
  advance(1s);
  restart.click();
  EXPECT_EQ(restarts, 1);
}

TEST_F(AnswerHoldTest, QuitOfARemovedProgramActsAtOnce) {
  state->setProgramRemoved();
  auto removed = shown<MainWindow>();
  QPushButton& quit = *find(*removed, "statusAction");
  ASSERT_EQ(quit.text().toStdString(), L("menu.quit"));
  workspace.setVisibility(idOf(*removed), platform::WindowVisibility::State::whole);
  click(quit);
  EXPECT_EQ(quits, 1) << "Quit waited for the hold";
}

// The refusal says its true cause: a window over this one, the window just come into full view,
// the second press of a double click; the line says it in room kept for it, and nothing moves.
TEST_F(AnswerHoldTest, ARefusalSaysWhyAndMovesNothing) {
  state->setPaused(true);
  auto view = shown<MainWindow>();
  QPushButton& resume = *find(*view, "statusAction");
  const QRect before = QRect(resume.mapTo(view.get(), QPoint()), resume.size());
  const QSize size = view->size();
  const auto said = [&] { return texts(*view, "resumeHint"); };
  using State = platform::WindowVisibility::State;
  workspace.setVisibility(idOf(*view), State::covered);
  click(resume);
  EXPECT_EQ(said(), std::vector<std::string>{L("hold.covered")});
  workspace.setVisibility(idOf(*view), State::whole);
  advance(600ms);
  click(resume);
  EXPECT_EQ(said(), std::vector<std::string>{L("confirm.clickAgain")});
  advance(100ms);
  click(resume);
  EXPECT_EQ(said(), std::vector<std::string>{L("hold.doubleClick")});
  EXPECT_TRUE(state->paused());
  EXPECT_EQ(QRect(resume.mapTo(view.get(), QPoint()), resume.size()), before);
  EXPECT_EQ(view->size(), size);
}

// Running queued commands unasked is chosen under the hold, whatever path chose it (keys or a
// screen reader set the choice without the list); asking and never act at once.
TEST_F(AnswerHoldTest, TheChoiceThatRunsQueuedCommandsUnaskedKeepsTheHold) {
  QueueCoordinator queue(QueueCoordinator::Services{
      .state = *state, .settings = *settings, .main = io.get_executor(), .wall = time.wall()});
  services->queue = &queue;
  auto view = shown<MainWindow>();
  auto& choice = *find<QComboBox>(*view, "queuePolicy");
  const auto indexOf = [](QueuePolicy policy) {
    return static_cast<int>(
        std::find(kQueuePolicyAllCases.begin(), kQueuePolicyAllCases.end(), policy) -
        kQueuePolicyAllCases.begin());
  };
  workspace.setVisibility(idOf(*view), platform::WindowVisibility::State::whole);
  advance(500ms);
  choice.setCurrentIndex(indexOf(QueuePolicy::auto_));
  EXPECT_NE(queue.policy(), QueuePolicy::auto_) << "chosen within the hold";
  EXPECT_EQ(choice.currentIndex(), indexOf(queue.policy())) << "shows what is not in force";
  choice.setCurrentIndex(indexOf(QueuePolicy::never));
  EXPECT_EQ(queue.policy(), QueuePolicy::never) << "declining waited";
  advance(1s);
  choice.setCurrentIndex(indexOf(QueuePolicy::auto_));
  EXPECT_EQ(queue.policy(), QueuePolicy::auto_);
}

}  // namespace
}  // namespace kelvo::testing
