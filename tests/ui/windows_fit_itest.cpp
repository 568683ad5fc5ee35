// Every window of the program on the real desktop, with what makes it tallest: inside the
// available area of a netbook's 1024x600 screen when it first shows, and again when a panel that
// a desktop adds takes a shown window's area down to that (each button in view); the main window
// takes back its size when the panel goes.
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

}  // namespace
}  // namespace kelvo::testing
