#include "ui/diagnostics_window.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QWheelEvent>
#include <QWindow>

#include "platform/localization.hpp"
#include "ui/answer_hold.hpp"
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

// "Unhide" gives agents back an application the owner hid: the window's answer hold on the
// virtual clock, its presses stamped by the simulated server.
class UnhideTest : public DiagnosticsWindowTest {
 protected:
  UnhideTest() {
    services->workspace = &workspace;
    services->monotonic = &time.monotonic();
    settings->setArray(HiddenAppsStore::kKey, {platform::SettingsValue(std::string("org.a")),
                                               platform::SettingsValue(std::string("org.b")),
                                               platform::SettingsValue(std::string("org.c"))});
  }

  void advance(platform::Duration by) {
    time.advance(by);
    pump();
  }
  std::vector<std::string> hidden() { return texts(*window, "hiddenId"); }
  QPushButton& unhideOf(const std::string& id) {
    for (auto* row : window->findChildren<QWidget*>("hiddenRow")) {
      auto* label = row->findChild<QLabel*>("hiddenId");
      if (label != nullptr && label->text().toStdString() == id) {
        return *row->findChild<QPushButton*>("unhide");
      }
    }
    throw std::runtime_error("no row of " + id);
  }
  // The owner's click at `point` of the window, made now.
  void clickAt(QPoint point) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.monotonic().now()).count();
    const auto stamp = static_cast<std::uint32_t>(1'000'000 + ms);
    workspace.setServerTime(stamp);
    for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent event(type, QPointF(point), QPointF(window->mapToGlobal(point)), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                        Qt::NoModifier);
      event.setTimestamp(stamp);
      QApplication::sendEvent(window->windowHandle(), &event);
    }
    pump();
  }
  // The window shown, scrolled down to the hidden applications, whose rows are read.
  void showHidden() {
    window->show();
    pump();
    window->findChild<QScrollArea*>()->ensureWidgetVisible(find<QWidget>(*window, "hidden"), 0, 0);
    pump();
  }
  QPoint centreOf(QWidget& widget) { return widget.mapTo(window.get(), widget.rect().center()); }
  bool saidWhy() {
    auto* said = find<QLabel>(*window, "unhideHint");
    return said != nullptr && said->isVisible() && !said->text().isEmpty();
  }
};

// A click as the window comes into view unhides nothing and says why; the owner's click once the
// window and the button have shown for the hold unhides. The row below slides under the pointer:
// a click there a moment later is on an application the owner did not pick, and waits too.
TEST_F(UnhideTest, UnhideKeepsTheHoldAndARowThatSlidUnderThePointerStartsAgain) {
  showHidden();
  ASSERT_EQ(hidden(), (std::vector<std::string>{"org.a", "org.b", "org.c"}));
  clickAt(centreOf(unhideOf("org.a")));
  EXPECT_EQ(hidden().size(), 3u) << "unhidden by a click on a window just shown";
  EXPECT_TRUE(saidWhy());

  advance(2s);
  const QPoint place = centreOf(unhideOf("org.a"));
  clickAt(place);
  ASSERT_EQ(hidden(), (std::vector<std::string>{"org.b", "org.c"})) << "the owner's click";
  ASSERT_EQ(centreOf(unhideOf("org.b")), place) << "the next row did not take the place";

  advance(600ms);  // past the double-click interval
  clickAt(place);
  EXPECT_EQ(hidden(), (std::vector<std::string>{"org.b", "org.c"}))
      << "unhid an application whose row had just slid under the pointer";
  EXPECT_TRUE(saidWhy());

  advance(1500ms);
  clickAt(place);
  EXPECT_EQ(hidden(), (std::vector<std::string>{"org.c"}));
}

// Saying why a click was not taken moves nothing: the rows above the line, the texts below it
// and the window's content stay where the owner saw them, for each of the words it may say; also
// on a desktop whose scroll bars are wider than the style's own, so the line is narrower than the
// window alone would tell.
TEST_F(UnhideTest, ARefusalMovesNothing) {
  window->setStyleSheet(QStringLiteral("QScrollBar:vertical { width: 120px; }"));
  showHidden();
  QWidget& content = *window->findChild<QScrollArea*>()->widget();
  auto& said = *find<QLabel>(*window, "unhideHint");
  // Where each widget on show but the line lies in the content.
  const auto places = [&] {
    std::vector<std::pair<QWidget*, QRect>> out;
    for (auto* widget : content.findChildren<QWidget*>()) {
      if (widget != &said && widget->isVisibleTo(&content)) {
        out.emplace_back(widget, QRect(widget->mapTo(&content, QPoint()), widget->size()));
      }
    }
    return out;
  };
  const auto before = places();
  // What moved, by name and how far down.
  const auto moved = [&] {
    std::string out;
    for (const auto& [widget, place] : places()) {
      const auto was = std::find_if(before.begin(), before.end(),
                                    [&](const auto& seen) { return seen.first == widget; });
      if (was == before.end() || was->second != place) {
        out += widget->objectName().toStdString() + " by " +
               std::to_string(place.y() - (was == before.end() ? 0 : was->second.y())) + "; ";
      }
    }
    return out;
  };
  const QSize size = content.size();
  for (const auto& words : AnswerHold::allWords(false)) {
    SCOPED_TRACE(words);
    said.setText(QString::fromStdString(words));
    said.show();
    pump();
    EXPECT_EQ(moved(), "");
    EXPECT_EQ(content.size(), size);
    said.hide();
    pump();
  }
  clickAt(centreOf(unhideOf("org.a")));  // as the window comes into view: refused
  ASSERT_TRUE(saidWhy());
  EXPECT_EQ(moved(), "");
}

// Keys reach Unhide only where the owner's click put them: a Space on the focus the window was
// given unhides nothing, nor does a screen reader's press before the hold.
TEST_F(UnhideTest, NeitherAKeyOnMovedFocusNorAnEarlyAccessiblePressUnhides) {
  showHidden();
  ASSERT_EQ(hidden().size(), 3u);
  unhideOf("org.a").click();  // as a screen reader's action does
  pump();
  EXPECT_EQ(hidden().size(), 3u) << "an accessible press at once unhid";

  advance(2s);
  unhideOf("org.b").setFocus();
  pump();
  for (auto type : {QEvent::KeyPress, QEvent::KeyRelease}) {
    QKeyEvent event(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(window->windowHandle(), &event);
  }
  pump();
  EXPECT_EQ(hidden().size(), 3u) << "a Space on focus the owner's click did not put there";

  unhideOf("org.c").click();  // seen for the hold: a screen reader's action counts
  pump();
  EXPECT_EQ(hidden(), (std::vector<std::string>{"org.a", "org.b"}));
}

// The tree inspector's countdown redraws the window every second: the Unhide the owner is
// looking at stays the same button, so its hold is not started again.
TEST_F(UnhideTest, TheCountdownBuildsNoUnhideAnew) {
  showHidden();
  // With no application running to pick, the picker still says what it is for.
  EXPECT_EQ(find<QComboBox>(*window, "hidePicker")->currentText().toStdString(),
            L("diag.hidden.choose"));
  advance(2s);
  QPointer<QPushButton> unhide = &unhideOf("org.b");
  find(*window, "captureLater")->click();
  pump();
  advance(1s);
  ASSERT_TRUE(unhide) << "the row was built again";
  clickAt(centreOf(*unhide));
  EXPECT_EQ(hidden(), (std::vector<std::string>{"org.a", "org.c"}));
}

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
