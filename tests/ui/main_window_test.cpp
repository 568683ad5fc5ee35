#include "ui/main_window.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QToolButton>
#include <QWheelEvent>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "docs_pictures.hpp"
#include "platform/localization.hpp"
#include "recording/recording_sharing.hpp"
#include "service/gateway_connection_state.hpp"
#include "ui/activity_list_model.hpp"
#include "ui/kelvo_style.hpp"
#include "ui/main_window_panels.hpp"
#include "ui/status_views.hpp"
#include "ui_fixture.hpp"

namespace kelvo::testing {
namespace {

class MainWindowTest : public UiTest {
 protected:
  MainWindowTest() { state->setGatewayState(GatewayConnectionState::connected()); }

  std::unique_ptr<MainWindow> window() {
    auto made = std::make_unique<MainWindow>(*services);
    made->show();
    settle();
    return made;
  }
  void grant(std::string id, std::string name, std::vector<AgentScope> scopes) {
    state->grant(GrantedConnection{.id = std::move(id),
                                   .platformName = std::move(name),
                                   .scopes = std::move(scopes),
                                   .policy = {}});
  }
  // The texts of the actions of a card's manage menu ("-" for a divider, "[x]" for checked).
  static std::vector<std::string> menu(QWidget& card) {
    std::vector<std::string> out;
    for (auto* action : card.findChild<QToolButton*>("manage")->menu()->actions()) {
      if (action->isSeparator()) {
        out.push_back("-");
        continue;
      }
      std::string text = action->text().toStdString();
      if (action->isCheckable()) text += action->isChecked() ? " [x]" : " [ ]";
      if (!action->isEnabled()) text = "(" + text + ")";
      out.push_back(text);
    }
    return out;
  }
  static QAction* menuAction(QWidget& card, const char* name) {
    return card.findChild<QToolButton*>("manage")->menu()->findChild<QAction*>(name);
  }
  // The cards from top to bottom.
  static std::vector<QWidget*> cards(QWidget& root) {
    auto found = root.findChildren<QWidget*>("connectionCard");
    std::vector<QWidget*> out(found.begin(), found.end());
    std::sort(out.begin(), out.end(), [&](QWidget* a, QWidget* b) {
      return a->mapTo(&root, QPoint()).y() < b->mapTo(&root, QPoint()).y();
    });
    return out;
  }
  static std::vector<std::string> cardNames(QWidget& root) {
    std::vector<std::string> out;
    for (auto* card : cards(root)) out.push_back(texts(*card, "platformName").at(0));
    return out;
  }
  std::vector<std::string> chipsSelected(QWidget& root) {
    std::vector<std::string> out;
    for (auto* chip : root.findChildren<QPushButton*>("chip")) {
      if (chip->isChecked()) out.push_back(chip->text().toStdString());
    }
    return out;
  }
  QPushButton* chip(QWidget& root, ActivityFilter filter) {
    for (auto* c : root.findChildren<QPushButton*>("chip")) {
      if (c->text().toStdString() == title(filter)) return c;
    }
    return nullptr;
  }
  // The rows' summaries, top first, and the day titles drawn above the rows that start a day.
  static std::vector<std::string> summaries(const ActivityPanel& panel) {
    std::vector<std::string> out;
    for (int row = 0; row < panel.model().rowCount(); ++row) {
      out.push_back(panel.model().entry(row).summary);
    }
    return out;
  }
  std::vector<std::string> dayTitles(const ActivityPanel& panel) {
    std::vector<std::string> out;
    for (int row = 0; row < panel.model().rowCount(); ++row) {
      if (!panel.model().startsDay(row)) continue;
      out.push_back(ActivityPresentation::dayTitle(
          ActivityPresentation::day(panel.model().entry(row).at), time.wall().now()));
    }
    return out;
  }
  // As the day's title was laid out when it was a label.
  static int dayTitleHeight() {
    QLabel title(QStringLiteral("Today"));
    title.setFont(KelvoStyle::small());
    return 12 + title.sizeHint().height() + 4;
  }
  // A click on the row, as the owner makes it.
  static void press(ActivityPanel& panel, int row) {
    QListView& list = panel.list();
    const QPoint at = list.visualRect(panel.model().index(row)).bottomLeft() + QPoint(40, -12);
    for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent event(type, at, list.viewport()->mapToGlobal(at), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                        Qt::NoModifier);
      QCoreApplication::sendEvent(list.viewport(), &event);
    }
    settle();
  }
  // The one row drawn as a widget: the expanded one.
  static ActivityRow* openRow(QWidget& root) {
    const auto rows = root.findChildren<QWidget*>("activityRow");
    return rows.size() == 1 ? dynamic_cast<ActivityRow*>(rows.front()) : nullptr;
  }
};

TEST_F(MainWindowTest, ConnectionsAreSortedCaseInsensitivelyAndFollowGrantsAndRevokes) {
  auto view = window();
  EXPECT_EQ(texts(*view, "connectionsEmpty").size(), 1u);
  EXPECT_EQ(find(*view, "addConnection")->text().toStdString(), L("status.action.connect"));
  find(*view, "addConnection")->click();
  EXPECT_EQ(urls, std::vector<std::string>{"https://console.example"});

  grant("1", "beta", {AgentScope::screen});
  grant("2", "Alpha", {AgentScope::input, AgentScope::screen});
  grant("3", "alpha", {AgentScope::record});
  settle();
  auto names = cardNames(*view);
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[2], "beta");
  EXPECT_EQ(find(*view, "addConnection")->text().toStdString(), L("main.connections.add"));
  EXPECT_TRUE(texts(*view, "connectionsEmpty").empty());
  // Scopes: the short list in declaration order; the menu in the order granted.
  for (auto* card : cards(*view)) {
    if (card->property("connectionId") != "2") continue;
    EXPECT_EQ(
        texts(*card, "scopes"),
        std::vector<std::string>{shortList(std::vector{AgentScope::screen, AgentScope::input})});
    EXPECT_EQ(menu(*card), (std::vector<std::string>{"(" + title(AgentScope::input) + ")",
                                                     "(" + title(AgentScope::screen) + ")", "-",
                                                     L("menu.disconnect")}));
  }
}

// A card is built again only for a connection that changed, and a hidden window builds none:
// it shows what changed, in order, once shown.
TEST_F(MainWindowTest, CardsAreBuiltOnlyForConnectionsThatChangedAndOnlyWhileShown) {
  grant("1", "Beta", {AgentScope::screen});
  auto view = window();
  QPointer<QWidget> beta = cards(*view).at(0);
  grant("2", "Acme", {AgentScope::screen});
  state->setKeepAwakeWhileWorking(true);
  settle();
  EXPECT_TRUE(beta);
  EXPECT_EQ(cardNames(*view), (std::vector<std::string>{"Acme", "Beta"}));
  state->setScopes({AgentScope::screen, AgentScope::input}, "1");
  settle();
  EXPECT_FALSE(beta) << "its scopes changed";

  view->hide();
  grant("3", "Alpha", {AgentScope::screen});
  settle();
  EXPECT_EQ(cards(*view).size(), 2u);
  view->show();
  settle();
  EXPECT_EQ(cardNames(*view), (std::vector<std::string>{"Acme", "Alpha", "Beta"}));
  // The keyboard goes through the cards in the same order.
  const auto manage = [&](int card) {
    return cards(*view).at(card)->findChild<QWidget*>("manage");
  };
  // Where Tab goes next: the next widget in the chain that takes the focus from the keyboard.
  const auto tabFrom = [&](QWidget* widget) {
    do {
      widget = widget->nextInFocusChain();
    } while (widget != nullptr && !(widget->focusPolicy() & Qt::TabFocus));
    return widget;
  };
  EXPECT_EQ(tabFrom(manage(0)), manage(1));
  EXPECT_EQ(tabFrom(manage(1)), manage(2));
}

TEST_F(MainWindowTest, ShareItemOnlyInShareModeAndOnlyForTheRecordScope) {
  grant("r", "Recorder", {AgentScope::screen, AgentScope::record});
  grant("s", "Seer", {AgentScope::screen});
  auto view = window();
  for (auto* card : cards(*view)) EXPECT_EQ(menuAction(*card, "share"), nullptr);

  recording->setMode(RecordingMode::share);
  settle();
  for (auto* card : cards(*view)) {
    const bool record = card->property("connectionId") == "r";
    EXPECT_EQ(menuAction(*card, "share") != nullptr, record);
    if (!record) continue;
    EXPECT_EQ(menu(*card),
              (std::vector<std::string>{
                  "(" + title(AgentScope::screen) + ")", "(" + title(AgentScope::record) + ")", "-",
                  L("menu.recording.shareWith") + " [ ]", "-", L("menu.disconnect")}));
    menuAction(*card, "share")->trigger();
  }
  settle();
  EXPECT_EQ(state->connection(std::string("r"))->shareRecordings, true);
  for (auto* card : cards(*view)) {
    if (card->property("connectionId") == "r") {
      EXPECT_TRUE(menuAction(*card, "share")->isChecked());
    }
  }
}

// Sharing reaches only connections that may record: without one, the choice says that the
// recordings stay here.
TEST_F(MainWindowTest, ShareWithoutARecordingConnectionSaysRecordingsStayHere) {
  grant("s", "Seer", {AgentScope::screen});
  auto view = window();
  const auto saysStaysLocal = [&] {
    auto* note = find<QWidget>(*view, "staysLocal");
    return note != nullptr && note->isVisibleTo(view.get());
  };
  EXPECT_FALSE(saysStaysLocal()) << "recording is off";
  recording->setMode(RecordingMode::local);
  settle();
  EXPECT_FALSE(saysStaysLocal());
  recording->setMode(RecordingMode::share);
  settle();
  EXPECT_TRUE(saysStaysLocal());
  grant("r", "Recorder", {AgentScope::screen, AgentScope::record});
  settle();
  EXPECT_FALSE(saysStaysLocal()) << "a connection may record";
}

// The share switch over the real consent flow, whose question the test holds open and answers.
class ShareSwitchTest : public MainWindowTest {
 protected:
  ShareSwitchTest() {
    recording->setMode(RecordingMode::share);
    services->shareRecordings = [this](const std::string& id, bool share,
                                       std::function<void()> finished) {
      sharing.switchTo(id, share, [this, finished = std::move(finished)] {
        ++ended;
        finished();
      });
    };
  }
  // Runs the consent tasks and what the views posted.
  void run() {
    io.restart();
    io.poll();
    settle();
  }
  QAction* shareItem(QWidget& view, const std::string& id) {
    for (auto* card : cards(view)) {
      if (card->property("connectionId").toString().toStdString() == id) {
        return menuAction(*card, "share");
      }
    }
    return nullptr;
  }

  boost::asio::steady_timer question{io, boost::asio::steady_timer::time_point::max()};
  ConfirmationDecision answer = ConfirmationDecision::timedOut();
  int status = 200;  // the service's answer to the consent
  int asked = 0, ended = 0;
  RecordingSharing sharing{RecordingSharing::Services{
      .main = io.get_executor(),
      .connections = {.grants =
                          [this] {
                            std::vector<RecordingGrant> grants;
                            for (const auto& [id, c] : state->connections()) {
                              grants.push_back({c.id, c.platformName, c.scopes, c.shareRecordings});
                            }
                            return grants;
                          },
                      .setShareRecordings =
                          [this](const std::string& id, bool shared) {
                            state->setShareRecordings(shared, id);
                          },
                      .log = [](RecordingLogEntry) {}},
      .askChoice = [this](std::string, std::string, std::string, std::string,
                          std::int64_t) -> platform::Task<ConfirmationDecision> {
        ++asked;
        co_await question.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
        co_return answer;
      },
      .sendSharing = [this](std::string, bool) -> platform::Task<bool> { co_return status == 200; },
  }};
};

TEST_F(ShareSwitchTest, ShowsTheStoredConsentWhateverTheConsentTaskEndsIn) {
  struct Case {
    const char* name;
    std::optional<bool> before;  // stored when the owner clicks
    ConfirmationDecision decision;
    int status;
    std::optional<bool> after;  // stored once the task has ended
  };
  const Case cases[] = {
      {"allow stored", std::nullopt, ConfirmationDecision::allowed(false), 200, true},
      {"question timed out", std::nullopt, ConfirmationDecision::timedOut(), 200, std::nullopt},
      {"service 500", std::nullopt, ConfirmationDecision::allowed(false), 500, std::nullopt},
      {"failed withdrawal", true, ConfirmationDecision::allowed(false), 500, true},
  };
  auto view = window();
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "c" + std::to_string(++number);
    state->grant(GrantedConnection{.id = id,
                                   .platformName = c.name,
                                   .scopes = {AgentScope::record},
                                   .policy = {},
                                   .shareRecordings = c.before});
    settle();
    const bool shownBefore = c.before.value_or(false);
    answer = c.decision;
    status = c.status;
    asked = ended = 0;

    QAction* item = shareItem(*view, id);
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->isChecked(), shownBefore);
    item->trigger();  // on when it shows off, off when it shows on
    EXPECT_EQ(item->isChecked(), shownBefore) << "the click shows before anything is stored";
    run();
    // Withdrawing asks nothing; asking holds the question open until answered.
    EXPECT_EQ(asked, shownBefore ? 0 : 1);
    if (asked == 1) {
      ASSERT_EQ(shareItem(*view, id)->isChecked(), false) << "the open question stores nothing";
      question.cancel();
      run();
    }
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(state->connection(id)->shareRecordings, c.after);
    EXPECT_EQ(shareItem(*view, id)->isChecked(), c.after.value_or(false));
  }
}

TEST_F(MainWindowTest, DisconnectRemovesTheConnectionFromTheSettings) {
  grant("1", "Acme", {AgentScope::screen});
  auto view = window();
  menuAction(*cards(*view).at(0), "disconnect")->trigger();
  settle();
  EXPECT_TRUE(cards(*view).empty());
  EXPECT_TRUE(state->connections().empty());
  EXPECT_EQ(settings->getData(AgentState::kConnectionsKey).value_or(""), "[]");
  EXPECT_EQ(texts(*view, "connectionsEmpty").size(), 1u);
}

TEST_F(MainWindowTest, ThisComputerRowsSwitchesAndRecordingPickers) {
  permissions = {.accessibility = false, .screenRecording = true};
  auto view = window();
  auto rows = view->findChildren<QWidget*>("permissionRow");
  ASSERT_EQ(rows.size(), 2);
  EXPECT_TRUE(rows[0]->property("granted").toBool());
  EXPECT_EQ(texts(*rows[0], "allowed"), std::vector<std::string>{L("main.allowed")});
  EXPECT_FALSE(rows[1]->property("granted").toBool());
  find(*rows[1], "askPermission")->click();
  EXPECT_EQ(accessibilityRequests, 1);

  // Off: no retention picker, no folder link.
  EXPECT_FALSE(find<QComboBox>(*view, "retention")->isVisibleTo(view.get()));
  EXPECT_FALSE(find(*view, "showRecordings")->isVisibleTo(view.get()));
  auto* mode = find<QComboBox>(*view, "recordingMode");
  ASSERT_EQ(mode->count(), 3);
  // The wheel turned over the pop-up while scrolling the column changes nothing.
  QWheelEvent wheel(QPointF(5, 5), mode->mapToGlobal(QPointF(5, 5)), {}, QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(mode, &wheel);
  EXPECT_EQ(mode->currentIndex(), 0);
  EXPECT_EQ(recording->mode(), RecordingMode::off);
  mode->setCurrentIndex(1);
  mode->activated(1);
  settle();
  EXPECT_EQ(settings->getString("kelvo.recording.mode"), "local");
  auto* retention = find<QComboBox>(*view, "retention");
  ASSERT_TRUE(retention->isVisibleTo(view.get()));
  std::vector<std::string> days;
  for (int i = 0; i < retention->count(); ++i) days.push_back(retention->itemText(i).toStdString());
  EXPECT_EQ(days,
            (std::vector<std::string>{L("menu.recording.oneDay"), L("menu.recording.days", 3),
                                      L("menu.recording.days", 7), L("menu.recording.days", 14),
                                      L("menu.recording.days", 30)}));
  EXPECT_EQ(retention->currentText().toStdString(), L("menu.recording.days", 7));
  retention->activated(4);
  settle();
  EXPECT_EQ(settings->getInteger("kelvo.recording.retentionDays"), 30);
  find(*view, "showRecordings")->click();
  EXPECT_EQ(foldersShown, 1);

  find<QCheckBox>(*view, "agentCursor")->click();
  EXPECT_FALSE(state->showAgentCursor());
  EXPECT_EQ(settings->getBool("kelvo.showAgentCursor"), false);
  find<QCheckBox>(*view, "keepAwake")->click();
  EXPECT_TRUE(state->keepAwakeWhileWorking());
}

// No clock: the desktop's own change signal brings a grant (the owner's request from the side
// panel), a revocation and a change made while hidden (read as the window is shown again).
TEST_F(MainWindowTest, PermissionsFollowTheDesktopsChangeSignal) {
  platform::SimDesktopPermissions desktop({.accessibility = false, .screenRecording = true});
  follow(desktop);
  auto view = window();
  const auto title = [&] { return texts(*view, "statusTitle"); };
  const auto rowGranted = [&](int i) {
    return view->findChildren<QWidget*>("permissionRow")[i]->property("granted").toBool();
  };
  EXPECT_EQ(title(), std::vector<std::string>{L("status.needsPermissions")});
  find(*view, "askPermission")->click();
  settle();
  EXPECT_EQ(title(), std::vector<std::string>{L("status.ready")});
  EXPECT_TRUE(rowGranted(1));
  EXPECT_EQ(texts(*view, "pauseShortcut").size(), 1u);

  desktop.set({.accessibility = false, .screenRecording = true});
  settle();
  EXPECT_EQ(title(), std::vector<std::string>{L("status.needsPermissions")});
  EXPECT_FALSE(rowGranted(1));

  view->hide();
  const int reads = permissionReads;
  desktop.set({.accessibility = true, .screenRecording = true});
  EXPECT_EQ(permissionReads, reads) << "hidden: nothing read";
  view->show();
  settle();
  EXPECT_EQ(title(), std::vector<std::string>{L("status.ready")});
  EXPECT_TRUE(rowGranted(1));
}

TEST_F(MainWindowTest, ActivityFiltersDaysAndOneExpandedRow) {
  auto view = window();
  ActivityPanel& panel = view->activity();
  EXPECT_EQ(texts(*view, "activityEmpty").size(), 1u);
  EXPECT_EQ(texts(*view, "activityEmptyHint").size(), 1u);
  EXPECT_EQ(chipsSelected(*view), std::vector<std::string>{title(ActivityFilter::all)});

  state->log("Acme", "Granted", {.kind = ActivityKind::connection, .detail = "screen"});
  state->log("Acme", "Recorded", {.kind = ActivityKind::recording, .detail = "file.mp4"});
  settle();
  EXPECT_TRUE(texts(*view, "activityEmpty").empty());
  chip(*view, ActivityFilter::terminal)->click();
  settle();
  EXPECT_EQ(texts(*view, "activityEmpty").size(), 1u);
  EXPECT_FALSE(panel.list().isVisible());
  EXPECT_EQ(chipsSelected(*view), std::vector<std::string>{title(ActivityFilter::terminal)});
  chip(*view, ActivityFilter::mac)->click();
  settle();
  EXPECT_EQ(dayTitles(panel), std::vector<std::string>{L("main.today")});
  EXPECT_EQ(summaries(panel), (std::vector<std::string>{"Recorded", "Granted"}));

  // A press opens the row's detail; pressing another moves it there.
  press(panel, 0);
  EXPECT_EQ(texts(*view, "detail"), std::vector<std::string>{"file.mp4"});
  press(panel, 1);
  EXPECT_EQ(texts(*view, "detail"), std::vector<std::string>{"screen"});
  // Hidden by a filter and shown again: still the expanded one.
  chip(*view, ActivityFilter::agents)->click();
  chip(*view, ActivityFilter::all)->click();
  settle();
  EXPECT_EQ(texts(*view, "detail"), std::vector<std::string>{"screen"});
  // The open row's own press closes it.
  auto* open = openRow(*view);
  ASSERT_NE(open, nullptr);
  open->press();
  settle();
  EXPECT_TRUE(texts(*view, "detail").empty());
  EXPECT_EQ(panel.expanded(), std::nullopt);
}

// The open detail stays on its entry, below its day's title, while entries come and go above
// it, and the rows are drawn as tall as a row was when each was a widget.
TEST_F(MainWindowTest, AnOpenDetailFollowsItsEntryAndRowsKeepTheirHeight) {
  state->log("Acme", "Ran ls", {.kind = ActivityKind::terminal, .detail = "a.txt\nb.txt"});
  auto view = window();
  ActivityPanel& panel = view->activity();
  press(panel, 0);
  state->log("Acme", "Clicked", {.kind = ActivityKind::actions});
  settle();
  EXPECT_EQ(summaries(panel), (std::vector<std::string>{"Clicked", "Ran ls"}));
  QListView& list = panel.list();
  const QRect below = list.visualRect(panel.model().index(1));
  auto* open = openRow(*view);
  ASSERT_NE(open, nullptr);
  const QRect placed = open->parentWidget()->geometry();
  EXPECT_EQ(placed.top(), below.top()) << "no day title above it any more";
  EXPECT_EQ(placed.bottom() + 1, below.bottom()) << "the divider below it";

  ActivityRow widget(state->activity().front(), false, false, {});
  EXPECT_EQ(list.visualRect(panel.model().index(0)).height(),
            dayTitleHeight() + widget.sizeHint().height() + 1);
}

// Entries at the log's cap build no widget, with the window shown or hidden; a hidden window
// lays nothing out, and shows the newest entries once shown.
TEST_F(MainWindowTest, ALogAtItsCapBuildsNoWidgetsShownOrHidden) {
  settings->coalesceWrites([](std::function<void()>) {});  // written once, at the end
  for (int i = 0; i < 500; ++i) state->log("Acme", "entry " + std::to_string(i));
  auto view = window();
  WidgetsMade made;
  for (int i = 0; i < 100; ++i) {
    state->log("Acme", "shown " + std::to_string(i));
    if (i % 10 == 0) settle();
  }
  settle();
  EXPECT_EQ(made.count, 0);
  EXPECT_EQ(summaries(view->activity()).front(), "shown 99");
  view->hide();
  for (int i = 0; i < 100; ++i) state->log("Acme", "hidden " + std::to_string(i));
  settle();
  EXPECT_EQ(made.count, 0);
  view->show();
  settle();
  const auto shown = summaries(view->activity());
  ASSERT_EQ(shown.size(), 500u);
  EXPECT_EQ(shown.front(), "hidden 99");
  EXPECT_EQ(shown.back(), "entry 200");
  EXPECT_EQ(made.count, 0);
}

TEST_F(MainWindowTest, HeaderButtonAndFooter) {
  auto view = window();
  EXPECT_EQ(texts(*view, "version"), std::vector<std::string>{L("main.version", "1.2.3")});
  find(*view, "diagnostics")->click();
  EXPECT_EQ(opened, std::vector<std::string>{"diagnostics"});
  find(*view, "statusAction")->click();
  EXPECT_TRUE(state->paused());
  settle();
  EXPECT_EQ(find(*view, "statusAction")->text().toStdString(), L("menu.resume"));
  state->setGatewayState(GatewayConnectionState::connecting());
  settle();
  EXPECT_FALSE(find(*view, "statusAction")->isVisibleTo(view.get()));
  EXPECT_TRUE(texts(*view, "pauseShortcut").empty());
}

TEST_F(MainWindowTest, ANoticeStaysUntilTheOwnerDismissesIt) {
  EXPECT_EQ(find<QWidget>(*window(), "notice"), nullptr);

  services->notice = "The settings file could not be read";
  auto view = window();
  EXPECT_EQ(texts(*view, "noticeText"),
            std::vector<std::string>{"The settings file could not be read"});
  EXPECT_TRUE(find<QWidget>(*view, "notice")->isVisible());
  find(*view, "dismissNotice")->click();
  settle();
  EXPECT_FALSE(find<QWidget>(*view, "notice")->isVisible());
  EXPECT_EQ(services->notice, std::nullopt);  // a window built later shows none
}

TEST_F(MainWindowTest, TheHeaderTellsAKeyringThatCannotGiveTheTokenAndOffersTheUnlock) {
  auto view = window();
  state->setGatewayState(GatewayConnectionState::keyringLocked());
  settle();
  EXPECT_EQ(texts(*view, "statusTitle"), std::vector<std::string>{L("gateway.keyringLocked")});
  EXPECT_EQ(texts(*view, "statusDetail"),
            std::vector<std::string>{L("gateway.keyringLocked.detail")});
  ASSERT_TRUE(find(*view, "statusAction")->isVisibleTo(view.get()));
  EXPECT_EQ(find(*view, "statusAction")->text().toStdString(), L("status.action.unlock"));
  find(*view, "statusAction")->click();
  EXPECT_EQ(unlocks, 1);

  state->setGatewayState(GatewayConnectionState::noKeyring());
  settle();
  EXPECT_EQ(texts(*view, "statusTitle"), std::vector<std::string>{L("gateway.noKeyring")});
  EXPECT_EQ(texts(*view, "statusDetail"), std::vector<std::string>{L("gateway.noKeyring.detail")});
  EXPECT_FALSE(find(*view, "statusAction")->isVisibleTo(view.get()));
}

// A later version waits for the restart: the header says so and offers the restart, resuming
// second. Its picture is the documentation's.
TEST_F(MainWindowTest, AnUpdateWaitingOffersTheRestartAndResumingSecond) {
  int restarts = 0;
  services->restart = [&] { ++restarts; };
  grant("conn_1", "Agents Inc", {});
  auto view = window();
  EXPECT_FALSE(find(*view, "secondaryAction")->isVisibleTo(view.get()));
  state->setUpdateWaiting("1.3.0");
  state->setPaused(true);
  state->log(L("activity.app"), L("update.installedOver"),
             {.kind = ActivityKind::update, .detail = "1.3.0"});
  settle();
  EXPECT_EQ(texts(*view, "statusTitle"), std::vector<std::string>{L("status.updated")});
  EXPECT_EQ(find(*view, "statusAction")->text().toStdString(), L("status.action.restart"));
  ASSERT_TRUE(find(*view, "secondaryAction")->isVisibleTo(view.get()));
  EXPECT_EQ(find(*view, "secondaryAction")->text().toStdString(), L("menu.resume"));
  keepDocsPicture(view->grab().toImage(), "update-status.png");

  find(*view, "statusAction")->click();
  EXPECT_EQ(restarts, 1);
  EXPECT_TRUE(state->paused());
  find(*view, "secondaryAction")->click();
  EXPECT_FALSE(state->paused());
  settle();
  EXPECT_EQ(find(*view, "statusAction")->text().toStdString(), L("status.action.restart"));
  EXPECT_EQ(find(*view, "secondaryAction")->text().toStdString(), L("menu.pause"));
}

}  // namespace
}  // namespace kelvo::testing
