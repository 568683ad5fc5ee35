#include "ui/menu_bar_content.hpp"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QListView>
#include <QPointer>
#include <QScreen>

#include "platform/localization.hpp"
#include "service/gateway_connection_state.hpp"
#include "ui/activity_list_model.hpp"
#include "ui/owner_controls.hpp"
#include "ui/recent_activity.hpp"
#include "ui/status_views.hpp"
#include "ui/tray_panel.hpp"
#include "ui_fixture.hpp"

namespace kelvo::testing {
namespace {

class MenuBarContentTest : public UiTest {
 protected:
  MenuBarContentTest() { state->setGatewayState(GatewayConnectionState::connected()); }

  std::unique_ptr<MenuBarContent> panel() {
    auto made = std::make_unique<MenuBarContent>(*services);
    made->show();
    settle();
    return made;
  }
  static std::size_t count(const QWidget& root, const char* name) {
    return root.findChildren<QWidget*>(QString::fromLatin1(name)).size();
  }
  static RecentActivity& recentOf(QWidget& root) {
    return dynamic_cast<RecentActivity&>(*root.findChild<QWidget*>("recent"));
  }
  static std::vector<std::string> summaries(const RecentActivity& recent) {
    std::vector<std::string> out;
    for (int row = 0; row < recent.model().rowCount(); ++row) {
      out.push_back(recent.model().entry(row).summary);
    }
    return out;
  }
};

TEST_F(MenuBarContentTest, RecentShowsTheThreeNewestEntriesOrTheEmptyText) {
  auto view = panel();
  RecentActivity& recent = recentOf(*view);
  EXPECT_EQ(texts(*view, "activityEmpty"), std::vector<std::string>{L("activity.empty")});
  EXPECT_FALSE(recent.list().isVisible());

  for (int i = 0; i < 10; ++i) state->log("Acme", "entry " + std::to_string(i));
  settle();
  EXPECT_TRUE(texts(*view, "activityEmpty").empty());
  EXPECT_EQ(summaries(recent), (std::vector<std::string>{"entry 9", "entry 8", "entry 7"}));
  // Three compact rows, each with its divider: as tall as the rows were as widgets.
  ActivityRow row(state->activity().front(), true, false, {});
  EXPECT_EQ(recent.list().height(), 3 * (row.sizeHint().height() + 1));
}

// The panel is built once: an entry is a row of the recent list, other changes set what changed
// in place while the panel is shown, and as it is shown again.
TEST_F(MenuBarContentTest, ThePanelChangesInPlaceAndAHiddenOneWaitsUntilShown) {
  auto view = panel();
  QPointer<QPushButton> action = find(*view, "statusAction");
  state->log("Acme", "one");
  settle();
  EXPECT_TRUE(action) << "not built again";
  EXPECT_EQ(summaries(recentOf(*view)), std::vector<std::string>{"one"});

  view->hide();
  state->setPaused(true);
  settle();
  EXPECT_TRUE(action) << "nothing built while hidden";
  EXPECT_EQ(texts(*view, "statusActionTitle"), std::vector<std::string>{L("menu.pause")})
      << "changed while hidden";
  view->show();
  settle();
  EXPECT_TRUE(action) << "built again";
  EXPECT_EQ(texts(*view, "statusActionTitle"), std::vector<std::string>{L("menu.resume")});
}

TEST_F(MenuBarContentTest, TheActionButtonFollowsTheStatus) {
  auto view = panel();
  auto symbolOf = [&] {
    auto* button = find(*view, "statusAction");
    return button ? button->findChild<QLabel*>("symbol")->property("symbol").toString() : "";
  };
  EXPECT_EQ(texts(*view, "statusActionTitle"), std::vector<std::string>{L("menu.pause")});
  EXPECT_EQ(symbolOf(), "pause.fill");
  EXPECT_EQ(texts(*view, "pauseShortcut").size(), 1u);

  state->setPaused(true);
  settle();
  EXPECT_EQ(texts(*view, "statusActionTitle"), std::vector<std::string>{L("menu.resume")});
  EXPECT_EQ(symbolOf(), "play.fill");
  find(*view, "statusAction")->click();
  EXPECT_FALSE(state->paused());

  // Connecting: no action, so no button.
  state->setGatewayState(GatewayConnectionState::connecting());
  settle();
  EXPECT_FALSE(find(*view, "statusAction")->isVisible());
}

TEST_F(MenuBarContentTest, ThePressActsOnTheStatusOfTheMoment) {
  auto view = panel();
  auto* button = find(*view, "statusAction");
  // Paused from elsewhere (the hot key) before the panel redrew: the press resumes.
  state->setPaused(true);
  button->click();
  EXPECT_FALSE(state->paused());
}

TEST_F(MenuBarContentTest, LiveAgentsListHolderWaitingAndPausedWithTheirLinks) {
  state->grant(GrantedConnection{.id = "c1", .platformName = "Acme", .scopes = {}, .policy = {}});
  state->setLiveAgents(ComputerAgents{
      .holder = agent("h", "Holder", "Filing", "c1"),
      .waiting = {agent("w1", "One"), agent("w2", "Two"),
                  agent("w3", "Three", std::nullopt, "gone")},
      .paused = {agent("p", "Sleeper")},
  });
  auto view = panel();
  const std::string sep = L("list.separator");
  EXPECT_EQ(texts(*view, "agentName"),
            (std::vector<std::string>{"Holder", "One", "Two", "Three", "Sleeper"}));
  EXPECT_EQ(texts(*view, "agentStatus"),
            (std::vector<std::string>{L("agents.working") + sep + "Filing" + sep + "Acme",
                                      L("agents.waiting", 1), L("agents.waiting", 2),
                                      L("agents.waiting", 3), L("agents.paused")}));
  auto toggles = view->findChildren<QPushButton*>("agentToggle");
  ASSERT_EQ(toggles.size(), 5);
  EXPECT_EQ(toggles[4]->text().toStdString(), L("agents.resume"));
  toggles[0]->click();
  toggles[4]->click();
  EXPECT_EQ(agentPauses, (std::vector<std::string>{"h:pause", "p:resume"}));

  state->setLiveAgents(ComputerAgents::none());
  settle();
  EXPECT_FALSE(find<QWidget>(*view, "liveAgents")->isVisible());
  EXPECT_TRUE(texts(*view, "agentName").empty());
}

TEST_F(MenuBarContentTest, TrayPanelOpensWithWhatChangedWhileClosedAndFitsAboveABottomIcon) {
  TrayPanel tray(*services);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect icon(area.center().x(), area.bottom() - 24, 24, 24);
  tray.showAt(icon);
  settle();
  tray.hide();
  settle();
  // Agents arrive in the same turn as the click on the icon: the panel is placed by its size
  // with them, and their rows show at once.
  state->setLiveAgents(ComputerAgents{.holder = agent("h", "Holder"),
                                      .waiting = {agent("w1", "One"), agent("w2", "Two")}});
  tray.showAt(icon);
  const auto toggles = tray.findChildren<QPushButton*>("agentToggle");
  ASSERT_EQ(toggles.size(), 3);
  for (auto* toggle : toggles) EXPECT_TRUE(toggle->isVisible());
  settle();
  EXPECT_LT(tray.frameGeometry().bottom(), icon.top());
  EXPECT_GE(tray.frameGeometry().top(), area.top());
  tray.hide();
}

TEST_F(MenuBarContentTest, TheControlPipePressesTheOpenPanelsControlsAlsoRightAfterAChange) {
  TrayPanel tray(*services);
  QWidget main;
  const auto press = [&](std::string_view command) {
    return actOnViews(
        command, [&] { tray.showAt({}); }, tray, main);
  };
  EXPECT_FALSE(press("panel action"));  // closed
  EXPECT_TRUE(press("panel open"));
  settle();
  EXPECT_TRUE(press("panel action"));
  EXPECT_TRUE(state->paused());

  // The pause changes the button in place; the press comes right after.
  QCoreApplication::sendPostedEvents(tray.findChild<MenuBarContent*>(), QEvent::MetaCall);
  EXPECT_EQ(texts(tray, "statusActionTitle"), std::vector<std::string>{L("menu.resume")});
  EXPECT_TRUE(press("panel action"));
  EXPECT_FALSE(state->paused());

  tray.hide();
  settle();
  EXPECT_FALSE(press("panel action"));
  EXPECT_FALSE(state->paused());
}

TEST_F(MenuBarContentTest, RecordingNoteKeepAwakeOpenAndQuit) {
  auto view = panel();
  EXPECT_TRUE(texts(*view, "recordingNote").empty());
  recordingState->setRecording(true);
  settle();
  EXPECT_EQ(texts(*view, "recordingNote"), std::vector<std::string>{L("menu.recording.active")});

  find<QCheckBox>(*view, "keepAwake")->click();
  EXPECT_TRUE(state->keepAwakeWhileWorking());
  find(*view, "openMain")->click();
  find(*view, "seeAll")->click();
  find(*view, "quit")->click();
  EXPECT_EQ(opened, (std::vector<std::string>{"main", "main"}));
  EXPECT_EQ(quits, 1);
}

TEST_F(MenuBarContentTest, PermissionsAreReadWhenShownNotWhileOpen) {
  permissions = {.accessibility = false, .screenRecording = true};
  auto view = panel();
  EXPECT_EQ(texts(*view, "statusTitle"), std::vector<std::string>{L("status.needsPermissions")});
  permissions = {.accessibility = true, .screenRecording = true};
  state->setKeepAwakeWhileWorking(true);  // a rebuild
  settle();
  EXPECT_EQ(texts(*view, "statusTitle"), std::vector<std::string>{L("status.needsPermissions")});
  view->hide();
  view->show();
  settle();
  EXPECT_EQ(texts(*view, "statusTitle"), std::vector<std::string>{L("status.ready")});
}

}  // namespace
}  // namespace kelvo::testing
