// The strip a main window carries on a desktop without a tray: the live agents with their pause
// and resume links, kept row by row and bounded in height, and Quit.
#include "ui/tray_actions.hpp"

#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include "platform/localization.hpp"
#include "service/gateway_connection_state.hpp"
#include "ui/main_window_scene.hpp"
#include "ui/menu_bar_content.hpp"
#include "ui_fixture.hpp"

namespace kelvo::testing {
namespace {

class TrayActionsTest : public UiTest {
 protected:
  TrayActionsTest() {
    state->setGatewayState(GatewayConnectionState::connected());
    state->grant(GrantedConnection{.id = "c1", .platformName = "Acme", .scopes = {}, .policy = {}});
  }

  // The strip as wide as in a main window of the default size.
  std::unique_ptr<TrayActions> strip() {
    auto made = std::make_unique<TrayActions>(*services);
    made->resize(880, made->sizeHint().height());
    made->show();
    settle();
    return made;
  }
  static QLayout& rowsOf(const QWidget& root) {
    return *root.findChild<QScrollArea*>("agentsScroll")->widget()->layout();
  }
  // The rows top to bottom: name, second line and link, "(off)" for a link that takes no press.
  static std::vector<std::string> rows(const QWidget& root) {
    std::vector<std::string> out;
    const QLayout& layout = rowsOf(root);
    for (int i = 0; i < layout.count(); ++i) {
      const QWidget& row = *layout.itemAt(i)->widget();
      const auto* toggle = row.findChild<QPushButton*>("agentToggle");
      out.push_back(row.findChild<QLabel*>("agentName")->text().toStdString() + " | " +
                    row.findChild<QLabel*>("agentStatus")->text().toStdString() + " | " +
                    toggle->text().toStdString() + (toggle->isEnabled() ? "" : " (off)"));
    }
    return out;
  }
  static QWidget* rowOf(const QWidget& root, const char* ref) {
    for (auto* toggle : root.findChildren<QPushButton*>("agentToggle")) {
      if (toggle->property("agentRef").toString() == QLatin1String(ref)) {
        return toggle->parentWidget();
      }
    }
    return nullptr;
  }
  static void press(const QWidget& root, const char* ref) {
    rowOf(root, ref)->findChild<QPushButton*>("agentToggle")->click();
  }
  // `count` agents: one holding, the rest waiting.
  static ComputerAgents many(int count) {
    ComputerAgents agents{.holder = agent("a1", "Agent 1", "Filing", "c1")};
    for (int n = 2; n <= count; ++n) {
      agents.waiting.push_back(
          agent("a" + std::to_string(n), "Agent " + std::to_string(n), "Filing", "c1"));
    }
    return agents;
  }
};

TEST_F(TrayActionsTest, APressShowsTheAgentPausingAtOnceUntilTheServicesNextList) {
  state->setLiveAgents(ComputerAgents{.holder = agent("h", "Helper", "Filing", "c1"),
                                      .paused = {agent("p", "Sleeper")}});
  auto view = strip();
  const std::string sep = L("list.separator");
  EXPECT_EQ(rows(*view), (std::vector<std::string>{
                             "Helper | " + L("agents.working") + sep + "Filing" + sep + "Acme | " +
                                 L("agents.pause"),
                             "Sleeper | " + L("agents.paused") + " | " + L("agents.resume")}));

  press(*view, "h");
  press(*view, "p");
  // At once, before the loop turns; a link under way takes no second press.
  EXPECT_EQ(rows(*view),
            (std::vector<std::string>{
                "Helper | " + L("agents.pausing") + sep + "Filing" + sep + "Acme | " +
                    L("agents.pause") + " (off)",
                "Sleeper | " + L("agents.resuming") + " | " + L("agents.resume") + " (off)"}));
  press(*view, "h");
  EXPECT_EQ(agentPauses, (std::vector<std::string>{"h:pause", "p:resume"}));

  // The service's next list: the helper paused, the sleeper holding.
  state->setLiveAgents(ComputerAgents{.holder = agent("p", "Sleeper"),
                                      .paused = {agent("h", "Helper", "Filing", "c1")}});
  settle();
  EXPECT_EQ(rows(*view), (std::vector<std::string>{
                             "Sleeper | " + L("agents.working") + " | " + L("agents.pause"),
                             "Helper | " + L("agents.paused") + sep + "Filing" + sep + "Acme | " +
                                 L("agents.resume")}));
}

TEST_F(TrayActionsTest, RowsAreKeptAndNothingIsBuiltForALoggedActionOrWhileClosed) {
  state->setLiveAgents(
      ComputerAgents{.holder = agent("h", "Helper"), .waiting = {agent("w", "Waiter")}});
  auto view = strip();
  QPointer<QWidget> helper = rowOf(*view, "h");
  QPointer<QWidget> waiter = rowOf(*view, "w");
  {
    WidgetsMade made;
    state->log("Acme", "Clicked Send");
    settle();
    EXPECT_EQ(made.count, 0);
  }
  // The waiter takes control: the same two rows, in the new order with their new texts.
  state->setLiveAgents(
      ComputerAgents{.holder = agent("w", "Waiter"), .paused = {agent("h", "Helper")}});
  settle();
  EXPECT_TRUE(helper && waiter);
  EXPECT_EQ(rows(*view), (std::vector<std::string>{
                             "Waiter | " + L("agents.working") + " | " + L("agents.pause"),
                             "Helper | " + L("agents.paused") + " | " + L("agents.resume")}));

  // Closed, the strip follows nothing; shown again, it shows the list of the moment.
  view->hide();
  {
    WidgetsMade made;
    state->setLiveAgents(ComputerAgents{.holder = agent("w", "Waiter"),
                                        .waiting = {agent("n", "Newcomer")},
                                        .paused = {agent("h", "Helper")}});
    settle();
    EXPECT_EQ(made.count, 0);
  }
  view->show();
  settle();
  EXPECT_TRUE(helper && waiter);
  EXPECT_EQ(rows(*view).size(), 3u);
  EXPECT_EQ(rows(*view)[1], "Newcomer | " + L("agents.waiting", 1) + " | " + L("agents.pause"));

  state->setLiveAgents(ComputerAgents::none());
  settle();
  EXPECT_FALSE(find<QWidget>(*view, "liveAgents")->isVisible());
  EXPECT_TRUE(find(*view, "quit")->isVisible());
  find(*view, "quit")->click();
  EXPECT_EQ(quits, 1);
}

// However many agents are live, the main window's strip shows the whole rows that fit in a quarter
// of the screen and the tray panel its first four: the rest scroll, and both windows stay inside
// the screen's available area.
TEST_F(TrayActionsTest, ALongListScrollsInsteadOfGrowingTheWindows) {
  MainWindowScene scene(*services, /*carriesTrayActions=*/true);
  state->setLiveAgents(many(1));
  scene.show();
  settle();
  const QRect area = scene.screen()->availableGeometry();
  const QScrollArea& scroll = *scene.findChild<QScrollArea*>("agentsScroll");
  const int withOne = scroll.height();
  EXPECT_GT(withOne, 0);
  state->setLiveAgents(many(14));
  settle();
  const int shown = scroll.height();
  EXPECT_LE(shown, area.height() / MainWindowScene::kAgentsShare);
  EXPECT_GT(shown, area.height() / MainWindowScene::kAgentsShare - withOne - 8)
      << "as many whole rows as fit";
  EXPECT_GT(scroll.verticalScrollBar()->maximum(), 0) << "the rest scroll";
  EXPECT_TRUE(scroll.verticalScrollBar()->isVisible());
  EXPECT_TRUE(area.contains(scene.frameGeometry()));

  MenuBarContent panel(*services);
  state->setLiveAgents(many(4));
  panel.show();
  settle();
  const int withFour = panel.sizeHint().height();
  state->setLiveAgents(many(14));
  settle();
  EXPECT_EQ(panel.sizeHint().height(), withFour);
}

}  // namespace
}  // namespace kelvo::testing
