// The owner's turn in the windows that give power back (the main window, the tray panel), on the
// simulated desktop and virtual time: a press counts only on what the owner has seen under the
// pointer for a second, never as the second press of a double click; keys reach a control that
// grants only after the owner's click made after it took its present meaning; every path to a
// grant (a click, a key, a choice) keeps the one hold, and declining acts at once.
#include "ui/answer_hold.hpp"

#include <QComboBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QWindow>
#include <functional>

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
  // `key`, typed into `window` whatever has its focus.
  void key(QWidget& window, Qt::Key key) {
    for (auto type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QKeyEvent event(type, key, Qt::NoModifier, key == Qt::Key_Space ? QStringLiteral(" ") : "");
      QApplication::sendEvent(window.windowHandle(), &event);
    }
    settle();
  }
  void space(QWidget& window) { key(window, Qt::Key_Space); }
  // The pause or resume link of agent `ref`'s row.
  static QPushButton* toggleOf(const QWidget& view, const char* ref) {
    for (auto* toggle : view.findChildren<QPushButton*>("agentToggle")) {
      if (toggle->property("agentRef").toString() == QLatin1String(ref)) return toggle;
    }
    return nullptr;
  }
  std::uint64_t idOf(QWidget& window) { return static_cast<std::uint64_t>(window.winId()); }
  static base::Rect rectOf(const QRect& r) {
    return base::Rect{static_cast<double>(r.x()), static_cast<double>(r.y()),
                      static_cast<double>(r.width()), static_cast<double>(r.height())};
  }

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
  // The owner's click elsewhere in the window does not put keys on Resume; their Tab does.
  click(*find<QLabel>(*view, "statusTitle"));
  action.setFocus();
  space(*view);
  EXPECT_TRUE(state->paused()) << "a Space on focus the program put there resumed";
  view->setFocus();
  for (int tab = 0; tab < 20 && !action.hasFocus(); ++tab) key(*view, Qt::Key_Tab);
  ASSERT_TRUE(action.hasFocus());
  space(*view);
  EXPECT_FALSE(state->paused()) << "the owner's key after their click and Tab did nothing";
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

// A paused agent's Resume seen in a row, gone while another agent's Pause stood there, and back:
// shown anew, it starts its second, however long the one before had shown. The owner's click a
// second later resumes.
TEST_F(AnswerHoldTest, AResumeShownAgainStartsItsSecond) {
  const auto sleeper = agent("c", "Sleeper"), worker = agent("a", "Worker");
  state->setLiveAgents(ComputerAgents{.paused = {sleeper}});
  auto view = shown<MenuBarContent>();
  state->setLiveAgents(ComputerAgents{.holder = worker});
  settle();
  advance(2s);
  state->setLiveAgents(ComputerAgents{.paused = {sleeper}});
  settle();
  advance(300ms);
  click(*toggleOf(*view, "c"));
  EXPECT_TRUE(agentPauses.empty()) << "a Resume back in its place resumed at once";
  advance(1500ms);
  click(*toggleOf(*view, "c"));
  EXPECT_EQ(agentPauses, std::vector<std::string>{"c:resume"});
}

// The service renames a paused agent, or gives its row another line, under the owner's resting
// pointer: the Resume there now gives back what the row says, which the owner has not read. A
// click 0.3 s later is refused as a change; the row's second counts from the change, so the
// owner's first click once the row has said it for the hold resumes.
TEST_F(AnswerHoldTest, ARowThatSaysAnotherAgentStartsItsResumeAgain) {
  struct Case {
    const char* name;
    ComputerAgent then;
  };
  const auto before = agent("b", "Agent B");
  for (const Case& c : {Case{"renamed", agent("b", "Backup remover")},
                        Case{"another task", agent("b", "Agent B", "Delete the backups")}}) {
    SCOPED_TRACE(c.name);
    state->setLiveAgents(ComputerAgents{.paused = {before}});
    auto view = shown<MenuBarContent>();
    state->setLiveAgents(ComputerAgents{.paused = {c.then}});
    settle();
    advance(300ms);
    agentPauses.clear();
    click(*toggleOf(*view, "b"));
    EXPECT_TRUE(agentPauses.empty()) << "resumed on a row read a moment ago";
    EXPECT_EQ(texts(*view, "resumeHint"), std::vector<std::string>{L("hold.changed")});
    state->setLiveAgents(ComputerAgents{.paused = {before}});
    settle();
    advance(1500ms);
    click(*toggleOf(*view, "b"));
    EXPECT_EQ(agentPauses, std::vector<std::string>{"b:resume"})
        << "the owner's click on a row seen for the hold";
  }
}

// A control hidden and shown again in its place, itself or with the row holding it: the owner has
// not seen it since, so it starts its second again, and a refusal says it has just appeared. One
// whose words changed in view says it changed.
TEST_F(AnswerHoldTest, AControlShownAgainStartsItsSecondAndSaysItAppeared) {
  using Refusal = AnswerHold::Refusal;
  QWidget window;
  auto& row = *new QWidget(&window);
  auto& resume = *new QPushButton(QStringLiteral("Resume"), &row);
  std::vector<Refusal> refusals;
  AnswerHold& hold = AnswerHold::of(window, workspace, time.monotonic(),
                                    [&](Refusal refusal) { refusals.push_back(refusal); });
  hold.guard(resume);
  window.show();
  settle();
  advance(2s);
  ASSERT_TRUE(hold.admits(resume));
  for (QWidget* hidden : {static_cast<QWidget*>(&resume), &row}) {
    SCOPED_TRACE(hidden == &row ? "its row" : "itself");
    hidden->hide();
    settle();
    advance(2s);
    hidden->show();
    settle();
    advance(300ms);
    refusals.clear();
    EXPECT_FALSE(hold.admits(resume)) << "taken as it was before it was hidden";
    EXPECT_EQ(refusals, std::vector{Refusal::appeared});
    advance(1s);
    EXPECT_TRUE(hold.admits(resume));
  }
  resume.setText(QStringLiteral("Resume all"));
  settle();
  advance(300ms);
  refusals.clear();
  EXPECT_FALSE(hold.admits(resume));
  EXPECT_EQ(refusals, std::vector{Refusal::changed});
  EXPECT_NE(AnswerHold::words(Refusal::appeared, false),
            AnswerHold::words(Refusal::changed, false));
}

// An agent at work acts every 300 ms: the panel changes nothing the owner decides on (no control
// made again, no size passed through), and the owner's first click on a Resume after the hold is
// taken, one agent's and the computer's alike.
TEST_F(AnswerHoldTest, AnAgentAtWorkChangesNothingTheOwnerDecidesOn) {
  state->setPaused(true);
  state->setLiveAgents(
      ComputerAgents{.holder = agent("a", "Worker"), .paused = {agent("c", "Sleeper")}});
  auto view = shown<MenuBarContent>();
  const QPointer<QPushButton> resumeAll = find(*view, "statusAction");
  const QPointer<QPushButton> resumeOne = toggleOf(*view, "c");
  const QSize size = view->size();
  WidgetsMade made;
  for (int act = 0; act < 6; ++act) {
    state->markWorking();
    state->setLiveAgents(
        ComputerAgents{.holder = agent("a", "Worker"), .paused = {agent("c", "Sleeper")}});
    advance(300ms);
    EXPECT_EQ(view->size(), size) << "act " << act;
  }
  EXPECT_EQ(made.count, 0) << "the panel was built again";
  ASSERT_TRUE(resumeAll && resumeOne);
  click(*resumeOne);
  EXPECT_EQ(agentPauses, std::vector<std::string>{"c:resume"});
  state->markWorking();
  click(*resumeAll);
  EXPECT_FALSE(state->paused());
}

// The owner's click on one agent's Pause: the link waits for the service, Qt hands the focus on
// to the next row's Resume. A Space then resumes nothing; the owner's Tab onto a Resume after
// their click lets it through.
TEST_F(AnswerHoldTest, AKeyActsOnlyWhereTheOwnersClickPutIt) {
  state->setLiveAgents(
      ComputerAgents{.holder = agent("a", "Worker"), .paused = {agent("b", "Sleeper")}});
  auto view = shown<MenuBarContent>();
  QPushButton& pause = *toggleOf(*view, "a");
  QPushButton& resume = *toggleOf(*view, "b");
  click(pause);
  ASSERT_EQ(agentPauses, std::vector<std::string>{"a:pause"});
  ASSERT_FALSE(pause.isEnabled());
  advance(1200ms);
  space(*view);
  EXPECT_EQ(agentPauses, std::vector<std::string>{"a:pause"}) << "a Space on focus handed on";
  EXPECT_FALSE(resume.hasFocus()) << "the focus handed on stayed on a Resume";

  resume.setFocus();  // the program's, not the owner's
  settle();
  space(*view);
  EXPECT_EQ(agentPauses, std::vector<std::string>{"a:pause"})
      << "a Space on focus set by the program";
  click(*find<QLabel>(*view, "statusTitle"));
  view->setFocus();
  for (int tab = 0; tab < 20 && !resume.hasFocus(); ++tab) key(*view, Qt::Key_Tab);
  ASSERT_TRUE(resume.hasFocus());
  space(*view);
  EXPECT_EQ(agentPauses, (std::vector<std::string>{"a:pause", "b:resume"}))
      << "the owner's Tab and Space did nothing";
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

// The refusal says its true cause, in words that tell the owner what to do: a window over this
// one now or within the hold, the window just opened, a look that could not be told in time, the
// second press of a double click; the line says it in room kept for it, and nothing moves.
TEST_F(AnswerHoldTest, ARefusalSaysWhyAndMovesNothing) {
  using State = platform::WindowVisibility::State;
  state->setPaused(true);
  auto view = shown<MainWindow>();
  QPushButton& resume = *find(*view, "statusAction");
  const QRect before = QRect(resume.mapTo(view.get(), QPoint()), resume.size());
  const QSize size = view->size();
  struct Case {
    const char* name;
    std::function<void(platform::SimWorkspace&, std::uint64_t)> before;
    const char* words;
  };
  const Case cases[] = {
      {"a window over it", [](auto& w, auto id) { w.setVisibility(id, State::covered); },
       "hold.covered"},
      {"a window over it that went 600 ms ago",
       [this](auto& w, auto id) {
         w.setVisibility(id, State::covered);
         advance(100ms);
         w.setVisibility(id, State::whole);
         advance(600ms);
       },
       "hold.covered"},
      {"just opened",
       [this](auto& w, auto id) {
         w.setVisibility(id, State::hidden);
         w.setVisibility(id, State::whole);
         advance(600ms);
       },
       "confirm.clickAgain"},
      {"not told in time", [](auto& w, auto id) { w.setVisibility(id, State::unknown); },
       "hold.unseen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    advance(2s);
    workspace.setVisibility(idOf(*view), State::whole);
    advance(2s);
    c.before(workspace, idOf(*view));
    click(resume);
    EXPECT_EQ(texts(*view, "resumeHint"), std::vector<std::string>{L(c.words)});
    EXPECT_TRUE(state->paused());
  }
  // A press refused, and the second press of its double click.
  advance(600ms);
  click(resume);
  advance(100ms);
  click(resume);
  EXPECT_EQ(texts(*view, "resumeHint"), std::vector<std::string>{L("hold.doubleClick")});
  EXPECT_TRUE(state->paused());
  EXPECT_EQ(QRect(resume.mapTo(view.get(), QPoint()), resume.size()), before);
  EXPECT_EQ(view->size(), size);
}

// Covered means covered where the owner decides: a window over the activity list leaves the
// header's Resume in plain view, one over the header does not, and one the owner's press raised
// this window above (it went after the press) was there when the owner pressed.
TEST_F(AnswerHoldTest, AWindowCoversOnlyWhereItIs) {
  state->setPaused(true);
  auto view = shown<MainWindow>();
  QPushButton& resume = *find(*view, "statusAction");
  const auto id = idOf(*view);
  const QRect header(0, 0, view->width(), resume.mapTo(view.get(), QPoint()).y() + 10);
  // Over the lower left: the activity list.
  workspace.setCover(id,
                     rectOf(QRect(0, view->height() / 2, view->width() / 2, view->height() / 2)));
  advance(2s);
  click(resume);
  EXPECT_FALSE(state->paused()) << "refused for a window over the activity list";

  state->setPaused(true);
  workspace.setCover(id, rectOf(header.adjusted(0, 0, 0, -header.height() / 2)));
  advance(2s);
  click(resume);
  EXPECT_TRUE(state->paused()) << "taken under a window over the header";
  EXPECT_EQ(texts(*view, "resumeHint"), std::vector<std::string>{L("hold.covered")});

  // The press raises the window: the one over the header goes just after it was made.
  advance(2s);
  const auto stamp = serverNow();
  advance(5ms);
  workspace.setCover(id, std::nullopt);
  workspace.setServerTime(stamp + 5);
  const QPointF point = resume.mapTo(view.get(), resume.rect().center());
  for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent event(type, point, resume.mapToGlobal(resume.rect().center()), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
    event.setTimestamp(stamp);
    QApplication::sendEvent(view->windowHandle(), &event);
  }
  settle();
  EXPECT_TRUE(state->paused()) << "judged on the view after the press raised the window";
  EXPECT_EQ(texts(*view, "resumeHint"), std::vector<std::string>{L("hold.covered")});
}

// A new request in the window: a click within the hold after it is told so, not that the window
// had just opened, though it had been in view; one where none was (the offer after "Checking the
// link…") has appeared, one in place of another has changed. Every refusal is a sentence.
TEST_F(AnswerHoldTest, ANewRequestSaysSo) {
  using Refusal = AnswerHold::Refusal;
  QWidget window;
  auto& allow = *new QPushButton(QStringLiteral("Allow"), &window);
  std::vector<Refusal> refusals;
  AnswerHold& hold = AnswerHold::of(window, workspace, time.monotonic(),
                                    [&](Refusal refusal) { refusals.push_back(refusal); });
  hold.guard(allow);
  window.show();
  settle();
  advance(2s);
  for (const bool arrived : {true, false}) {
    hold.restart(arrived);
    advance(600ms);
    refusals.clear();
    EXPECT_FALSE(hold.admits(allow));
    EXPECT_EQ(refusals, std::vector{arrived ? Refusal::arrived : Refusal::renewed});
    advance(500ms);
    EXPECT_TRUE(hold.admits(allow));
  }
  EXPECT_EQ(AnswerHold::words(Refusal::arrived, true),
            "This request has just appeared: read it, then click again.");
  EXPECT_EQ(AnswerHold::words(Refusal::renewed, true),
            "The request has just changed: read it, then click again.");
  for (const bool declinable : {true, false}) {
    for (const auto& words : AnswerHold::allWords(declinable)) {
      EXPECT_TRUE(words.ends_with('.')) << words;
    }
  }
}

// The main window with the choice of what commands queued while away do.
class AnswerHoldQueueChoiceTest : public AnswerHoldTest {
 protected:
  AnswerHoldQueueChoiceTest() { services->queue = &queue; }
  static int indexOf(QueuePolicy policy) {
    return static_cast<int>(
        std::find(kQueuePolicyAllCases.begin(), kQueuePolicyAllCases.end(), policy) -
        kQueuePolicyAllCases.begin());
  }

  QueueCoordinator queue{QueueCoordinator::Services{
      .state = *state, .settings = *settings, .main = io.get_executor(), .wall = time.wall()}};
};

// Running queued commands unasked is chosen under the hold, whatever path chose it (keys or a
// screen reader set the choice without the list); asking and never act at once.
TEST_F(AnswerHoldQueueChoiceTest, TheChoiceThatRunsQueuedCommandsUnaskedKeepsTheHold) {
  auto view = shown<MainWindow>();
  auto& choice = *find<QComboBox>(*view, "queuePolicy");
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

// The queued-commands choice is judged on its own section: a window over the activity list leaves
// it in plain view; one over the choice refuses it.
TEST_F(AnswerHoldQueueChoiceTest, TheChoiceIsJudgedOnItsOwnSection) {
  auto view = shown<MainWindow>();
  auto& choice = *find<QComboBox>(*view, "queuePolicy");
  const auto placeOf = [&](const QWidget& widget) {
    return rectOf(QRect(widget.mapTo(view.get(), QPoint()), widget.size()));
  };
  struct Case {
    const char* name;
    const QWidget* under;
    bool taken;
  };
  for (const Case& c : {Case{"over the activity list", find<QWidget>(*view, "activityPanel"), true},
                        Case{"over the choice", choice.parentWidget(), false}}) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.under, nullptr);
    choice.setCurrentIndex(indexOf(QueuePolicy::ask));
    ASSERT_EQ(queue.policy(), QueuePolicy::ask);
    workspace.setCover(idOf(*view), placeOf(*c.under));
    advance(2s);
    choice.setCurrentIndex(indexOf(QueuePolicy::auto_));
    EXPECT_EQ(queue.policy() == QueuePolicy::auto_, c.taken);
  }
}

}  // namespace
}  // namespace kelvo::testing
