// Every window of the program on the real desktop, with what makes it tallest: inside the
// available area of a netbook's 1024x600 screen when it first shows, and again when a panel that
// a desktop adds takes a shown window's area down to that (each button in view); the main window
// takes back its size when the panel goes. An activity entry longer than a line of the main
// window's list is shown whole there.
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QListView>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScreen>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "painted_text.hpp"
#include "platform/localization.hpp"
#include "support/desktop_panel.hpp"
#include "support/screen_of_size.hpp"
#include "ui/consent_window.hpp"
#include "ui/desktop_ui_test.hpp"
#include "ui/diagnostics_window.hpp"
#include "ui/main_window_scene.hpp"
#include "ui/question_panel_window.hpp"
#include "ui/tray_panel.hpp"
#include "ui/welcome_window.hpp"
#include "ui_fixture.hpp"
#include "window_fixtures.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;

// On the session's display, with the windows' own parts.
class WindowsFitTest : public UiTestOn<DesktopUiTest>,
                       protected LinkParts,
                       protected DiagnosticsParts {
 protected:
  WindowsFitTest()
      : LinkParts(root, io, time, *state), DiagnosticsParts(*settings, io, time, permissions) {
    // Fourteen live agents, two connections, recording on, an unread notice.
    ComputerAgents agents{.holder = agent("a1", "Agent 1", "Filing the invoices", "c1")};
    for (int n = 2; n <= 14; ++n) {
      agents.waiting.push_back(agent("a" + std::to_string(n), "Agent " + std::to_string(n),
                                     "Filing the invoices", "c1"));
    }
    state->setLiveAgents(agents);
    state->grant(
        {.id = "c1", .platformName = "Acme", .scopes = {AgentScope::screen}, .policy = {}});
    state->grant({.id = "c2", .platformName = "Northwind", .scopes = {}, .policy = {}});
    recording->setMode(RecordingMode::local);
    services->notice = "The settings file could not be read";
    permissions = {.accessibility = false, .screenRecording = false};
  }
  ~WindowsFitTest() override {
    windows.clear();
    panel.reset();
  }

  // Each window, shown; the question panel and the tray panel are shown by their own calls.
  struct Row {
    const char* name;
    std::function<QWidget*()> open;
  };
  std::vector<Row> rows() {
    const auto shown = [this](QWidget* window) {
      windows.emplace_back(window);
      window->show();
      return window;
    };
    return {
        {"main window without a tray",
         [=, this] { return shown(new MainWindowScene(*services, true)); }},
        {"main window with a tray",
         [=, this] { return shown(new MainWindowScene(*services, false)); }},
        {"welcome window", [=, this] { return shown(new WelcomeWindow(*services, {})); }},
        {"diagnostics window",
         [=, this] {
           return shown(new DiagnosticsWindow(*services, model, {"wss://gw.example/ws", "x"}));
         }},
        {"consent window", [=, this] { return shown(consentWithOffer()); }},
        {"question panel", [this] { return questionPanel(); }},
        {"tray panel", [this] { return trayPanel(); }},
    };
  }

  // The consent window with an offer of every scope, the one that makes it tallest.
  QWidget* consentWithOffer() {
    service.route("POST", kResolve, 200,
                  R"({"platform": {"name": "Acme"}, "requestedScopes": ["screen", "input",
                      "shell", "files", "clipboard", "record"]})");
    auto* window = new ConsentWindow(link, backend.workspace(), time.monotonic());
    link.begin("tok-1");
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!link.offer() && std::chrono::steady_clock::now() < deadline) {
      io.restart();
      io.poll();
      std::this_thread::sleep_for(2ms);
    }
    return window;
  }

  QWidget* questionPanel() {
    std::string command;
    for (int line = 0; line < 40; ++line) command += "echo line " + std::to_string(line) + "\n";
    panel = questions.make({.title = "Run this command?",
                            .detail = "Acme\n\n" + command,
                            .allowTitle = "Allow",
                            .denyTitle = "Deny",
                            .showsRemember = true,
                            .asker = "Acme",
                            .asksAboutCommand = true});
    panel->show([](platform::QuestionPanel::Answer, bool) {});
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window->isVisible() && window->windowTitle() == QStringLiteral("Kelvo")) return window;
    }
    return nullptr;
  }

  QWidget* trayPanel() {
    tray = std::make_unique<TrayPanel>(*services);
    tray->showAt({});
    return tray.get();
  }

  // Once the window manager has framed and mapped `window` (a pop-up has no frame) and the
  // program has fitted it.
  static bool settledOnScreen(QWidget& window) {
    const bool framed = waitForQt([&] {
      const bool frameless = window.windowType() == Qt::Popup;
      return window.testAttribute(Qt::WA_Mapped) &&
             (frameless || window.frameGeometry() != window.geometry());
    });
    for (int i = 0; i < 5; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return framed;
  }

  // The whole frame inside the screen's available area, and so each button outside a scrolling
  // list (one inside scrolls into view).
  static ::testing::AssertionResult fits(QWidget& window) {
    const QRect area = window.screen()->availableGeometry();
    if (!area.contains(window.frameGeometry())) {
      const QRect frame = window.frameGeometry();
      return ::testing::AssertionFailure()
             << "frame " << frame.width() << "x" << frame.height() << "+" << frame.x() << "+"
             << frame.y() << " in an area of " << area.width() << "x" << area.height();
    }
    for (auto* button : window.findChildren<QAbstractButton*>()) {
      if (!button->isVisible() || button->window() != &window) continue;
      bool scrolls = false;
      for (QWidget* up = button->parentWidget(); up != &window; up = up->parentWidget()) {
        scrolls = scrolls || qobject_cast<QAbstractScrollArea*>(up) != nullptr;
      }
      const QRect place(button->mapToGlobal(QPoint()), button->size());
      if (!scrolls && !area.contains(place)) {
        return ::testing::AssertionFailure() << "out of view: " << button->text().toStdString();
      }
    }
    return ::testing::AssertionSuccess();
  }

  QtQuestionPanels questions{DiagnosticsParts::workspace, time.monotonic()};
  std::unique_ptr<platform::QuestionPanel> panel;
  std::unique_ptr<TrayPanel> tray;
  std::vector<std::unique_ptr<QWidget>> windows;
};

TEST_F(WindowsFitTest, EveryWindowFitsANetbookScreenWhenItShowsAndWhenAPanelTakesItsArea) {
  {
    ScreenOfSize netbook(1024, 600);
    ASSERT_TRUE(netbook.ok()) << "the X server cannot show a smaller screen";
    for (const auto& row : rows()) {
      SCOPED_TRACE(row.name);
      QWidget* window = row.open();
      ASSERT_NE(window, nullptr);
      ASSERT_TRUE(settledOnScreen(*window));
      EXPECT_TRUE(fits(*window));
      window->hide();
    }
    panel.reset();
    tray.reset();
    windows.clear();
  }

  ScreenOfSize larger(1024, 768);
  ASSERT_TRUE(larger.ok());
  std::vector<std::pair<const char*, QWidget*>> shown;
  for (const auto& row : rows()) {
    QWidget* window = row.open();
    ASSERT_NE(window, nullptr) << row.name;
    ASSERT_TRUE(settledOnScreen(*window)) << row.name;
    shown.emplace_back(row.name, window);
  }
  auto& withTray = *shown.at(1).second;
  const QSize first = withTray.size();
  {
    DesktopPanel panel(768 - 600);
    ASSERT_TRUE(panel.ok());
    ASSERT_TRUE(waitForQt([&] { return withTray.screen()->availableGeometry().height() == 600; }))
        << "the window manager kept the area";
    for (auto& [name, window] : shown) {
      SCOPED_TRACE(name);
      waitForQt([&] { return fits(*window); });
      EXPECT_TRUE(fits(*window));
    }
  }
  EXPECT_TRUE(waitForQt([&] { return withTray.size() == first; }))
      << "the main window kept " << withTray.width() << "x" << withTray.height();
}

// What the list draws in the row of `index`, scrolled into view: `summary` whole (every word, no
// ellipsis), each piece inside the list and its row, and no piece over another (the time, the
// subtitle, the row below, an open detail).
::testing::AssertionResult drawnWhole(QListView& list, const QModelIndex& index,
                                      const std::string& summary) {
  list.scrollTo(index, QAbstractItemView::PositionAtTop);
  QApplication::processEvents();
  const QRect row = list.visualRect(index);
  std::vector<PaintedText> drawn;
  QString joined;
  for (const auto& piece : paintedText(*list.viewport())) {
    if (piece.baseline.y() < row.top() || piece.baseline.y() > row.bottom()) continue;
    drawn.push_back(piece);
    joined += piece.text;
  }
  const auto bare = [](QString text) {
    return text.remove(QRegularExpression(QStringLiteral("\\s")));
  };
  if (!bare(joined).contains(bare(QString::fromStdString(summary))) ||
      joined.contains(QChar(0x2026))) {
    return ::testing::AssertionFailure() << "drawn: " << joined.toStdString();
  }
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    const auto& piece = drawn[i];
    if (piece.baseline.x() < 0 || piece.right() > list.viewport()->width() ||
        piece.top() < row.top() || piece.bottom() > row.bottom() + 1) {
      return ::testing::AssertionFailure() << "outside its row: " << piece.text.toStdString();
    }
    for (std::size_t j = i + 1; j < drawn.size(); ++j) {
      const auto& other = drawn[j];
      const bool across = piece.baseline.x() < other.right() && other.baseline.x() < piece.right();
      const bool down = piece.top() < other.bottom() && other.top() < piece.bottom();
      if (across && down) {
        return ::testing::AssertionFailure()
               << piece.text.toStdString() << " over " << other.text.toStdString();
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Entries longer than a line of the activity list, in the main window on a netbook's screen
// under a desktop panel, with and without a tray: each is shown whole, also with its detail open.
TEST_F(WindowsFitTest, TheMainWindowShowsALongActivityEntryWholeOnANetbookScreen) {
  ScreenOfSize netbook(1024, 600);
  ASSERT_TRUE(netbook.ok()) << "the X server cannot show a smaller screen";
  DesktopPanel top(24);
  ASSERT_TRUE(top.ok());
  const std::string address = "Opened https://example.com/" + std::string(120, 'x') + " here";
  const std::vector<std::string> summaries = {L("activity.pauseKept"), L("activity.ownerPauseKept"),
                                              address};
  for (const auto& summary : summaries) {
    state->log(
        L("activity.app"), summary,
        {.kind = ActivityKind::system,
         .detail = summary == address ? std::optional<std::string>("A page") : std::nullopt});
  }
  for (const bool tray : {false, true}) {
    SCOPED_TRACE(tray ? "with a tray" : "without a tray");
    auto* window = new MainWindowScene(*services, !tray);
    windows.emplace_back(window);
    window->show();
    ASSERT_TRUE(settledOnScreen(*window));
    auto* list = window->findChild<QListView*>(QStringLiteral("activityList"));
    ASSERT_NE(list, nullptr);
    QModelIndex opens;
    for (const auto& summary : summaries) {
      QModelIndex index;
      for (int row = 0; row < list->model()->rowCount(); ++row) {
        const QModelIndex at = list->model()->index(row, 0);
        if (at.data().toString().toStdString() == summary) index = at;
      }
      ASSERT_TRUE(index.isValid()) << summary;
      EXPECT_TRUE(drawnWhole(*list, index, summary)) << summary;
      if (summary == address) opens = index;
    }
    // The owner opens the row with a detail: drawn as a widget then, as whole.
    const QPoint at = list->visualRect(opens).bottomLeft() + QPoint(40, -12);
    for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent event(type, at, list->viewport()->mapToGlobal(at), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                        Qt::NoModifier);
      QCoreApplication::sendEvent(list->viewport(), &event);
    }
    for (int i = 0; i < 5; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_NE(list->indexWidget(opens), nullptr) << "the row did not open";
    EXPECT_TRUE(drawnWhole(*list, opens, address));
    EXPECT_TRUE(drawnWhole(*list, opens, "A page"));
    window->hide();
  }
}

}  // namespace
}  // namespace kelvo::testing
