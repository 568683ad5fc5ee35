#include "ui/diagnostics_window.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QPointer>
#include <QWheelEvent>

#include "platform/localization.hpp"
#include "ui/docs_pictures.hpp"
#include "ui/kelvo_style.hpp"
#include "ui_fixture.hpp"
#include "window_fixtures.hpp"

namespace kelvo {
namespace {

using namespace std::chrono_literals;
using Case = GatewayConnectionState::Case;

class DiagnosticsWindowTest : public testing::UiTest, protected testing::DiagnosticsParts {
 protected:
  DiagnosticsWindowTest() : DiagnosticsParts(*settings, io, time, permissions) {
    services->relink = [this] { ++relinks; };
    window = std::make_unique<DiagnosticsWindow>(
        *services, model, DiagnosticsWindow::Addresses{"wss://gw.example/ws", "https://x.example"});
  }
  ~DiagnosticsWindowTest() override { window.reset(); }

  void pump() {
    io.restart();
    io.poll();
    settle();
  }

  std::unique_ptr<DiagnosticsWindow> window;
  int relinks = 0;
};

TEST_F(DiagnosticsWindowTest, ServerActionFollowsTheConnectionState) {
  struct Row {
    GatewayConnectionState gateway;
    bool relink, reconnect, accent;
  };
  const Row rows[] = {
      {GatewayConnectionState::tokenRejected(), true, false, false},
      {GatewayConnectionState::connected(), false, false, true},
      {GatewayConnectionState::notLinked(), false, false, false},
      {GatewayConnectionState::connecting(), false, true, false},
      {GatewayConnectionState::retrying("offline", {}), false, true, false},
  };
  window->show();
  for (const auto& row : rows) {
    state->setGatewayState(row.gateway);
    settle();
    const std::string title = row.gateway.title();
    EXPECT_EQ(find(*window, "relink") != nullptr, row.relink) << title;
    EXPECT_EQ(find(*window, "reconnect") != nullptr, row.reconnect) << title;
    auto* connection = find<QLabel>(*window, "connection");
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->text().toStdString(), title);
    const QColor link =
        KelvoStyle::textColor(KelvoStyle::on(KelvoStyle::Ink::link, KelvoStyle::Ground::window));
    EXPECT_EQ(connection->styleSheet().contains(link.name()), row.accent) << title;
    // The program's version stays in the section whatever the connection.
    auto* version = find<QLabel>(*window, "version");
    ASSERT_NE(version, nullptr) << title;
    EXPECT_EQ(version->text().toStdString(), "1.2.3");
  }
  state->setGatewayState(GatewayConnectionState::connecting());
  settle();
  find(*window, "reconnect")->click();
  EXPECT_EQ(reconnects, 1);
}

TEST_F(DiagnosticsWindowTest, HistoryShowsTheTwelveNewestOrSaysThereIsNone) {
  EXPECT_EQ(texts(*window, "hint").back(), L("diag.confirm.hint"));
  auto hints = texts(*window, "hint");
  EXPECT_NE(std::find(hints.begin(), hints.end(), L("diag.state.empty")), hints.end());
  EXPECT_EQ(std::find(hints.begin(), hints.end(), L("diag.state.hint")), hints.end());

  // Closed, the window builds nothing, and shows the history as it opens.
  QPointer<QLabel> availability = find<QLabel>(*window, "availability");
  for (int i = 0; i < 50; ++i) {
    state->setAvailability(i % 2 == 0 ? Availability::screenLocked : Availability::ready);
  }
  settle();
  EXPECT_TRUE(availability);
  EXPECT_TRUE(texts(*window, "historyChange").empty());
  window->show();
  settle();
  EXPECT_FALSE(availability);
  const auto changes = texts(*window, "historyChange");
  ASSERT_EQ(changes.size(), 12u);
  EXPECT_EQ(changes.front(), "screen_locked → ready");  // the newest: the 50th change
  EXPECT_EQ(texts(*window, "historyTime").size(), 12u);
  hints = texts(*window, "hint");
  EXPECT_EQ(std::find(hints.begin(), hints.end(), L("diag.state.empty")), hints.end());
  EXPECT_NE(std::find(hints.begin(), hints.end(), L("diag.state.hint")), hints.end());
}

TEST_F(DiagnosticsWindowTest, SectionsInTheirOrder) {
  state->setGatewayState(GatewayConnectionState::connected());
  state->setAvailability(Availability::screenLocked);
  state->setAvailability(Availability::ready);
  workspace.setApplications(
      {{.pid = 7, .bundleId = "org.gnome.TextEditor", .name = "Text Editor"}});
  settings->setArray(HiddenAppsStore::kKey,
                     {platform::SettingsValue(std::string("org.gnome.Calculator"))});
  window->show();
  pump();
  EXPECT_EQ(texts(*window, "sectionTitle"),
            (std::vector<std::string>{L("diag.server.title"), L("diag.permissions.title"),
                                      L("diag.state.title"), L("diag.tree.title"),
                                      L("diag.hidden.title"), L("diag.confirm.title")}));
  EXPECT_EQ(window->size(), QSize(600, 700));
  // Addresses, states and reports in fixed-width letters of the style's size.
  const QFont availability = find<QLabel>(*window, "availability")->font();
  EXPECT_EQ(availability.pixelSize(), KelvoStyle::body().pixelSize());
  EXPECT_EQ(availability.family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
  testing::keepDocsPicture(window->grab().toImage(), "diagnostics-window.png");
}

TEST(DiagnosticsClockTime, TwoDigitsEachInLocalTime) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  const auto at = base::WallTime(std::chrono::seconds(1700000000 - 1700000000 % 86400) +
                                 std::chrono::hours(7) + std::chrono::seconds(5));
  EXPECT_EQ(DiagnosticsWindow::clockTime(at), "07:00:05");
  EXPECT_EQ(DiagnosticsWindow::clockTime(at + std::chrono::hours(16) + std::chrono::minutes(59)),
            "23:59:05");
}

TEST_F(DiagnosticsWindowTest, HiddenSectionListsTheStoreAndShowsTheWarningOnlyWhenNotEmpty) {
  workspace.setApplications({{.pid = 7, .bundleId = "org.zed", .name = "Zed"}});
  window->show();  // appearing reads the apps, the permissions and the list
  pump();
  auto* picker = find<QComboBox>(*window, "hidePicker");
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->count(), 2);
  EXPECT_FALSE(find(*window, "hide")->isEnabled());
  EXPECT_TRUE(texts(*window, "hiddenWarning").empty());
  // The wheel turned over the pop-up while scrolling the window picks nothing for Hide.
  QWheelEvent wheel(QPointF(5, 5), picker->mapToGlobal(QPointF(5, 5)), {}, QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(picker, &wheel);
  EXPECT_EQ(picker->currentIndex(), 0);
  EXPECT_FALSE(find(*window, "hide")->isEnabled());

  picker->activated(1);
  EXPECT_TRUE(find(*window, "hide")->isEnabled());
  find(*window, "hide")->click();
  pump();
  // By the name the owner chose, with the identifier beside it.
  EXPECT_EQ(texts(*window, "hiddenName"), (std::vector<std::string>{"Zed"}));
  EXPECT_EQ(texts(*window, "hiddenId"), (std::vector<std::string>{"org.zed"}));
  EXPECT_EQ(texts(*window, "hiddenWarning").size(), 1u);
  EXPECT_EQ(find<QComboBox>(*window, "hidePicker")->currentIndex(), 0);  // back to choose

  find(*window, "unhide")->click();
  pump();
  EXPECT_TRUE(texts(*window, "hiddenId").empty());
  EXPECT_TRUE(texts(*window, "hiddenName").empty());
  EXPECT_TRUE(texts(*window, "hiddenWarning").empty());
}

// Two terminal windows are two processes of one application: the owner hides the application,
// so it is offered once; the tree inspector still reads each process.
TEST_F(DiagnosticsWindowTest, TheHidePickerOffersEachApplicationOnce) {
  workspace.setApplications({{.pid = 7, .bundleId = "debian-xterm", .name = "XTerm"},
                             {.pid = 8, .bundleId = "org.zed", .name = "Zed"},
                             {.pid = 9, .bundleId = "debian-xterm", .name = "XTerm"}});
  window->show();
  pump();
  const auto rows = [&](const char* name) {
    auto* picker = find<QComboBox>(*window, name);
    std::vector<std::string> shown;
    for (int i = 1; picker != nullptr && i < picker->count(); ++i) {
      shown.push_back(picker->itemText(i).toStdString());
    }
    return shown;
  };
  EXPECT_EQ(rows("hidePicker"), (std::vector<std::string>{"XTerm", "Zed"}));
  EXPECT_EQ(rows("treeApp"), (std::vector<std::string>{"XTerm", "XTerm", "Zed"}));
}

TEST_F(DiagnosticsWindowTest, CaptureButtonsCountDownAndAreDisabledMeanwhile) {
  find(*window, "captureLater")->click();
  pump();
  EXPECT_EQ(find(*window, "captureLater")->text().toStdString(), L("diag.tree.countdown", 5));
  EXPECT_FALSE(find(*window, "captureNow")->isEnabled());
  EXPECT_EQ(texts(*window, "switchNow").size(), 1u);
  time.advance(5s, [this] { pump(); });
  // No reader yet: the capture ends at once with the failure line alone.
  EXPECT_TRUE(find(*window, "captureNow")->isEnabled());
  EXPECT_TRUE(texts(*window, "switchNow").empty());
  const auto report = texts(*window, "treeReport");
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0].rfind(L("diag.tree.failed", "").substr(0, 10), 0), 0u);
}

}  // namespace
}  // namespace kelvo
