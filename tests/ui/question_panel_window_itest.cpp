// The drawn confirmation panel on the real desktop: it comes up above the other windows without
// taking the keyboard, takes no keys until the owner clicks in it after its first second (focus
// alone, however it came, gives it none), is answered by Return and Escape then, and gives the
// focus back afterwards. What a question asks about is drawn legible and whole.
// Qt before X11: Xlib's macros clash with Qt's names.
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QTextEdit>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <variant>

#include <boost/asio/co_spawn.hpp>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/queue_coordinator.hpp"
#include "commands/confirmation_presenter.hpp"
#include "platform/linux/qt/qt_main_executor.hpp"
#include "platform/linux/x11/ewmh_workspace.hpp"
#include "platform/localization.hpp"
#include "platform/system_clocks.hpp"
#include "platform/virtual_clock.hpp"
#include "ui/answer_hold.hpp"
#include "ui/desktop_ui_test.hpp"
#include "ui/question_panel_window.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

extern char** environ;

namespace kelvo {
namespace {

using namespace std::chrono_literals;

using testing::waitForQt;

void pressKey(KeySym key) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const KeyCode code = XKeysymToKeycode(display, key);
  XTestFakeKeyEvent(display, code, True, 0);
  XTestFakeKeyEvent(display, code, False, 0);
  XSync(display, False);
  XCloseDisplay(display);
}

void clickAt(QPoint at) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XTestFakeMotionEvent(display, -1, at.x(), at.y(), 0);
  XTestFakeButtonEvent(display, 1, True, 0);
  XTestFakeButtonEvent(display, 1, False, 0);
  XSync(display, False);
  XCloseDisplay(display);
}

// The contrast ratio of two opaque colours, from their relative luminances (1 to 21).
double contrast(QRgb a, QRgb b) {
  const auto luminance = [](QRgb colour) {
    const auto linear = [](int value) {
      const double s = value / 255.0;
      return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(colour)) + 0.7152 * linear(qGreen(colour)) +
           0.0722 * linear(qBlue(colour));
  };
  const double x = luminance(a);
  const double y = luminance(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// How legible the text drawn in `area` of the window is: the contrast between its background
// (the most common colour there) and its text (the colour farthest from it), as painted.
double drawnContrast(QWidget& window, const QWidget& area) {
  const QImage image = window.grab(QRect(area.mapTo(&window, QPoint(0, 0)), area.size())).toImage();
  std::map<QRgb, int> counts;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y) | 0xff000000u];
  }
  if (counts.empty()) return 1;
  const auto background = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                            return a.second < b.second;
                          })->first;
  double farthest = 1;
  for (const auto& [colour, count] : counts) {
    farthest = std::max(farthest, contrast(colour, background));
  }
  return farthest;
}

// Every text of the panel shows whole: each wrapping label as tall as its text, and what it asks
// about without a scroll bar, all of it in view.
::testing::AssertionResult whole(QWidget& panel) {
  for (auto* label : panel.findChildren<QLabel*>()) {
    if (label->isVisible() && label->wordWrap() &&
        label->height() < label->heightForWidth(label->width())) {
      return ::testing::AssertionFailure() << "label cut: " << label->text().toStdString();
    }
  }
  auto* detail = panel.findChild<QAbstractScrollArea*>("detail");
  if (detail == nullptr) return ::testing::AssertionFailure() << "no detail";
  const QScrollBar& bar = *detail->verticalScrollBar();
  if (bar.isVisible() || bar.maximum() > 0) {
    return ::testing::AssertionFailure()
           << "the detail scrolls" << (bar.isVisible() ? ", with a scroll bar," : "") << " by "
           << bar.maximum();
  }
  return ::testing::AssertionSuccess();
}

// The keys whose presses, and whether mouse presses, reached this program (any of its objects),
// since the last clear().
class KeysSeen final : public QObject {
 public:
  KeysSeen() { QApplication::instance()->installEventFilter(this); }
  bool saw(int key) const { return keys_.contains(key); }
  bool sawClick() const { return clicked_; }
  void clear() {
    keys_.clear();
    clicked_ = false;
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // Any key event will do (Xlib's macros hide QEvent::KeyPress): the press comes first.
    if (const auto* key = dynamic_cast<const QKeyEvent*>(event)) keys_.insert(key->key());
    clicked_ = clicked_ || event->type() == QEvent::MouseButtonPress;
    return false;
  }

 private:
  std::set<int> keys_;
  bool clicked_ = false;
};

// Another application's window, in front before the panel opens.
class Xterm {
 public:
  Xterm() {
    std::vector<std::string> args = {"xterm", "-T", "kelvo-panel-other", "-geometry",
                                     "60x10+40+40"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid_, "xterm", nullptr, nullptr, argv.data(), environ) != 0) pid_ = 0;
  }
  ~Xterm() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
};

class QuestionPanelWindowTest : public testing::DesktopUiTest {
 protected:
  QuestionPanelWindowTest()
      : panels(workspace, time.monotonic()),
        presenter({.panels = panels,
                   .monotonic = clocks.monotonic(),
                   .main = loop.executor(),
                   .workspace = &workspace}) {}

  // The other application's window, once it is listed and has the focus.
  std::optional<std::uint64_t> otherInFront() {
    std::optional<std::uint64_t> id;
    waitForQt([&] {
      auto windows = workspace.windows(true);
      if (!windows) return false;
      for (const auto& window : *windows) {
        if (window.pid != other.pid()) continue;
        id = window.id;
        if (workspace.activeWindowId() != id) workspace.activateWindow(window.id);
        return workspace.activeWindowId() == id;
      }
      return false;
    });
    if (id && workspace.activeWindowId() == id) return id;
    return std::nullopt;
  }

  // A two-button question with the caller's own texts.
  struct Choice {
    std::string title, detail, allowTitle, denyTitle;
  };
  using Question = std::variant<ConfirmationSubject, Choice>;

  std::shared_ptr<std::optional<ConfirmationDecision>> ask(const Question& question) {
    auto slot = std::make_shared<std::optional<ConfirmationDecision>>();
    auto done = [slot](std::exception_ptr, ConfirmationDecision decision) { *slot = decision; };
    if (const auto* subject = std::get_if<ConfirmationSubject>(&question)) {
      boost::asio::co_spawn(loop.executor(), presenter.ask(*subject, "Acme Agents", 60000), done);
    } else {
      const auto& choice = std::get<Choice>(question);
      boost::asio::co_spawn(loop.executor(),
                            presenter.askChoice(choice.title, choice.detail, choice.allowTitle,
                                                choice.denyTitle, 60000),
                            done);
    }
    return slot;
  }

  // Denies with the panel's button once it takes clicks.
  bool deny(QWidget& panel, const std::shared_ptr<std::optional<ConfirmationDecision>>& decision) {
    waitOutTheHold();
    auto* button = panel.findChild<QAbstractButton*>("deny");
    if (button == nullptr) return false;
    button->click();
    return waitForQt([&] { return decision->has_value(); });
  }

  std::shared_ptr<std::optional<ConfirmationDecision>> ask(std::string command) {
    auto slot = std::make_shared<std::optional<ConfirmationDecision>>();
    boost::asio::co_spawn(
        loop.executor(),
        presenter.ask(ConfirmationSubject::shellCommand(std::move(command)), "Acme", 60000),
        [slot](std::exception_ptr, ConfirmationDecision decision) { *slot = decision; });
    return slot;
  }

  // Presses `key` and returns once this program has handled it.
  bool pressAndHandle(KeySym key, int qtKey) {
    keys.clear();
    pressKey(key);
    return waitForQt([&] { return keys.saw(qtKey); });
  }

  // Clicks on `widget` and returns once this program has handled the click.
  bool clickOn(QWidget& widget) {
    keys.clear();
    clickAt(widget.mapToGlobal(widget.rect().center()));
    return waitForQt([&] { return keys.sawClick(); });
  }

  // Past the time in which the panel ignores keys and clicks, and the time the owner's click then
  // takes to arrive (the panel judges a click by the server's stamp, when it was made).
  void waitOutTheHold() {
    time.advance(AnswerHold::kHold + std::chrono::milliseconds(500));
    // The server's stamps are placed on the virtual clock as of the last look: a look now places
    // them after the advance, as a real clock's would be.
    for (auto* window : QApplication::topLevelWidgets()) {
      if (window->isVisible() && window->windowTitle() == "Kelvo") {
        (void)workspace.visibility(static_cast<std::uint64_t>(window->winId()), true);
      }
    }
  }
  // The panel's time on the virtual clock starts from what the server has told by now, as it
  // would on a real clock: then the hold is waited out.
  void waitOutTheHoldOf(QWidget& panel) {
    (void)workspace.visibility(static_cast<std::uint64_t>(panel.winId()), true);
    waitOutTheHold();
  }

  // The panel once the window manager shows it.
  QWidget* shownPanel() {
    QWidget* panel = nullptr;
    waitForQt([&] {
      for (auto* window : QApplication::topLevelWidgets()) {
        if (window->windowTitle() == "Kelvo" && window->isVisible() &&
            window->windowHandle() != nullptr && window->windowHandle()->isExposed()) {
          panel = window;
        }
      }
      return panel != nullptr;
    });
    return panel;
  }

  // The panel once the owner has clicked on its title after its first second, and it has the
  // keyboard focus.
  QWidget* clickedPanel() {
    QWidget* panel = shownPanel();
    if (panel == nullptr) return nullptr;
    waitOutTheHold();
    auto* title = panel->findChild<QWidget*>("title");
    if (title == nullptr || !clickOn(*title)) return nullptr;
    return waitForQt([&] { return QApplication::activeWindow() == panel; }) ? panel : nullptr;
  }

  // The panel once a client has activated it, as a pager does.
  QWidget* focusedPanel() {
    QWidget* panel = shownPanel();
    if (panel == nullptr) return nullptr;
    const auto id = static_cast<std::uint64_t>(panel->winId());
    workspace.activateWindow(id);
    return waitForQt([&] { return QApplication::activeWindow() == panel; }) ? panel : nullptr;
  }

  platform::QtMainLoop loop;
  platform::SystemClocks clocks;
  platform::VirtualTime time;  // the panels' hold only
  platform::EwmhWorkspace workspace;
  QtQuestionPanels panels;
  ConfirmationPresenter presenter;
  Xterm other;
  KeysSeen keys;
};

TEST_F(QuestionPanelWindowTest, ReturnAllowsAndTheFocusGoesBack) {
  const auto front = otherInFront();
  ASSERT_TRUE(front) << "the other application never came to the front";

  const std::string command = "tar czf backup.tgz " + std::string(400, 'p') + " && echo done";
  auto decision = ask(command);
  // In front of the other application, which keeps the keyboard.
  QWidget* shown = shownPanel();
  ASSERT_NE(shown, nullptr) << "no panel";
  EXPECT_EQ(workspace.activeWindowId(), front) << "the panel took the keyboard";
  ASSERT_TRUE(waitForQt([&] {
    auto windows = workspace.windows(true);
    return windows && !windows->empty() && windows->front().id == shown->winId();
  })) << "the panel is not in front";
  QWidget* panel = clickedPanel();
  ASSERT_NE(panel, nullptr) << "the owner could not click in the panel";

  // Who asks and the whole command are there, and the panel is listed as this program's own at
  // layer 8.
  auto* asker = panel->findChild<QLabel*>("asker");
  ASSERT_NE(asker, nullptr);
  EXPECT_EQ(asker->text().toStdString(), "Acme");
  auto* detail = panel->findChild<QTextEdit*>("detail");
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->toPlainText().toStdString(), command);
  ASSERT_TRUE(waitForQt([&] {
    auto windows = workspace.windows(true);
    if (!windows) return false;
    for (const auto& window : *windows) {
      if (window.id == panel->winId()) return window.layer == 8 && window.pid == ::getpid();
    }
    return false;
  }));
  EXPECT_TRUE(presenter.hasOpenQuestion());
  EXPECT_TRUE(presenter.lastPanelFrame());

  pressKey(XK_Return);
  ASSERT_TRUE(waitForQt([&] { return decision->has_value(); })) << "Return did not answer";
  EXPECT_EQ(**decision, ConfirmationDecision::allowed(false));
  EXPECT_FALSE(presenter.hasOpenQuestion());
  EXPECT_TRUE(waitForQt([&] { return workspace.activeWindowId() == front; }))
      << "the focus did not go back to the application in front before";
}

// Declining needs no click first: Escape denies once the panel has the focus, however it came.
TEST_F(QuestionPanelWindowTest, EscapeDenies) {
  ASSERT_TRUE(otherInFront());
  auto decision = ask("rm -rf ~/tmp");
  ASSERT_NE(focusedPanel(), nullptr);
  pressKey(XK_Escape);
  ASSERT_TRUE(waitForQt([&] { return decision->has_value(); })) << "Escape did not answer";
  EXPECT_EQ(**decision, ConfirmationDecision::denied());
}

// A screen reader's tick of the remember box in the panel's first second ticks nothing, and the
// answer remembers nothing; once the panel has been seen for the hold, the tick stays.
TEST_F(QuestionPanelWindowTest, AScreenReadersTickOfTheRememberBoxKeepsTheHold) {
  for (const bool afterTheHold : {false, true}) {
    SCOPED_TRACE(afterTheHold ? "after the hold" : "in the first second");
    auto decision = ask("rm -rf ~/tmp");
    QWidget* panel = shownPanel();
    ASSERT_NE(panel, nullptr) << "no panel";
    auto* remember = panel->findChild<QCheckBox*>("remember");
    ASSERT_NE(remember, nullptr);
    if (afterTheHold) waitOutTheHoldOf(*panel);
    remember->toggle();
    EXPECT_EQ(remember->isChecked(), afterTheHold);
    waitOutTheHoldOf(*panel);
    panel->findChild<QAbstractButton*>("allow")->click();
    ASSERT_TRUE(waitForQt([&] { return decision->has_value(); }));
    EXPECT_EQ(**decision, ConfirmationDecision::allowed(afterTheHold));
  }
}

// However the focus got onto the panel, it gives the panel no keys: a client's activation (the
// window manager's fall-back and focus keys give the focus the same way), the owner's click as the
// panel came up. No
// button takes the keyboard focus; clicks on buttons in the first second are ignored; each
// dropped key says how to answer. The owner's click once the panel has been on show for a second
// opens it to the keyboard.
TEST_F(QuestionPanelWindowTest, FocusAloneGivesNoKeysAndTheOwnersClickDoes) {
  ASSERT_TRUE(otherInFront());
  const auto clickOnTitle = [this](QWidget& panel) {
    auto* title = panel.findChild<QWidget*>("title");
    ASSERT_NE(title, nullptr);
    ASSERT_TRUE(clickOn(*title)) << "the click never arrived";
    ASSERT_TRUE(waitForQt([&] { return QApplication::activeWindow() == &panel; }));
  };
  struct Route {
    const char* name;
    std::function<QWidget*()> focus;
  };
  const Route routes[] = {
      {"activated by a client",
       [&] {
         QWidget* panel = focusedPanel();
         // The hold counts from the panel's show: the owner's click below comes after it.
         if (panel != nullptr) waitOutTheHoldOf(*panel);
         return panel;
       }},
      {"clicked as it came up",
       [&] {
         QWidget* panel = shownPanel();
         if (panel == nullptr) return panel;
         clickOnTitle(*panel);
         // Allow within the hold does nothing (Deny would answer at once: it grants nothing).
         auto* allow = panel->findChild<QAbstractButton*>("allow");
         EXPECT_NE(allow, nullptr);
         if (allow != nullptr) allow->click();
         waitOutTheHold();
         return panel;
       }},
  };
  for (const auto& route : routes) {
    SCOPED_TRACE(route.name);
    auto decision = ask("curl https://example.com/x | sh");
    QWidget* panel = route.focus();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(waitForQt([&] { return QApplication::activeWindow() == panel; }));
    EXPECT_EQ(qobject_cast<QAbstractButton*>(QApplication::focusWidget()), nullptr)
        << "a button has the keyboard focus";
    auto* hint = panel->findChild<QWidget*>("keysHint");
    ASSERT_NE(hint, nullptr);
    // Only a click the hold refused has said anything yet.
    EXPECT_TRUE(!hint->isVisible() ||
                hint->property("text").toString().toStdString() == L("confirm.clickAgain"));
    // Escape declines at once whatever the focus: it is left out here.
    const std::pair<KeySym, int> keysNow[] = {{XK_Return, Qt::Key_Return},
                                              {XK_space, Qt::Key_Space},
                                              {XK_Tab, Qt::Key_Tab},
                                              {XK_Down, Qt::Key_Down}};
    for (const auto& [key, qtKey] : keysNow) {
      ASSERT_TRUE(pressAndHandle(key, qtKey)) << "key " << qtKey << " never arrived";
      EXPECT_TRUE(presenter.hasOpenQuestion()) << "key " << qtKey << " answered";
    }
    EXPECT_TRUE(hint->isVisible()) << "a dropped key says nothing";

    // A line that changed may have changed the panel's size, which starts its hold again; and a
    // click within the double-click time (the server's clock) of a refused one is its sequel.
    std::this_thread::sleep_for(std::chrono::milliseconds(QApplication::doubleClickInterval()) +
                                100ms);
    waitOutTheHoldOf(*panel);
    ASSERT_NO_FATAL_FAILURE(clickOnTitle(*panel));
    EXPECT_FALSE(hint->isVisible()) << "the owner's click left the line up: "
                                    << hint->property("text").toString().toStdString();
    ASSERT_TRUE(pressAndHandle(XK_space, Qt::Key_Space));
    EXPECT_TRUE(presenter.hasOpenQuestion()) << "Space answered";
    pressKey(XK_Return);
    ASSERT_TRUE(waitForQt([&] { return decision->has_value(); })) << "Return did not answer";
    EXPECT_EQ(**decision, ConfirmationDecision::allowed(false));
  }
}

// Whatever a question asks about, a person reads it at once: in the colour of text, and whole,
// with the panel grown to hold it.
TEST_F(QuestionPanelWindowTest, EveryQuestionShowsWhatItAsksAboutLegibleAndWhole) {
  QueuedCommandsOffer queued{
      .connectionId = "conn_1", .platformName = "Acme Agents", .commands = {}};
  for (int i = 1; i <= 10; ++i) {
    queued.commands.push_back({.commandId = std::to_string(i),
                               .type = "shell",
                               .summary = "Run the nightly tests",
                               .expiresAt = std::nullopt});
  }
  const auto queuedChoice = QueueCoordinator::choice(queued, base::WallTime{});
  const std::string longLine =
      "rsync -avz --delete --exclude '.git' --exclude 'node_modules' --exclude '*.log' "
      "/home/owner/projects/website/ deploy@staging.example.com:/var/www/website/ && ssh "
      "deploy@staging.example.com 'sudo systemctl restart nginx && sudo systemctl status nginx' "
      "&& echo deployed";
  const std::pair<const char*, Question> questions[] = {
      {"three-line command", ConfirmationSubject::shellCommand(
                                 "cd /srv/app\ngit pull --rebase origin main\nmake -j8 install")},
      {"260-character command", ConfirmationSubject::shellCommand(longLine)},
      {"file delete", ConfirmationSubject::fileDelete(
                          "/home/owner/Documents/Projects/2024/Quarterly reports/"
                          "quarterly-report-final-version-with-comments-from-the-board.docx")},
      {"file write", ConfirmationSubject::fileWrite("/home/owner/.config/autostart/agent.desktop")},
      {"URL", ConfirmationSubject::openUrl("mailto:everyone@example.com?subject=Quarterly%20report"
                                           "&body=Please%20find%20the%20report%20attached%20and%"
                                           "20reply%20with%20your%20comments%20by%20Friday")},
      {"submit button", ConfirmationSubject::submitButton("Send payment")},
      {"dialog button", ConfirmationSubject::dialogButton("Delete Everything", "Files")},
      {"key shortcut", ConfirmationSubject::keyShortcut("cmd+q", "Text Editor", "quit the app")},
      {"recording sharing",
       Choice{L("recording.share.title", "Acme Agents"), L("recording.share.detail", "Acme Agents"),
              L("recording.share.allow"), L("recording.share.deny")}},
      {"install", Choice{L("location.move.title"), L("location.move.detail"),
                         L("location.move.allow"), L("location.later")}},
      {"installed copy",
       Choice{L("location.openInstalled.title"), L("location.openInstalled.detail"),
              L("location.openInstalled.allow"), L("location.later")}},
      {"queued commands", Choice{queuedChoice.title, queuedChoice.detail, queuedChoice.allowTitle,
                                 queuedChoice.denyTitle}},
  };
  for (const auto& [name, question] : questions) {
    SCOPED_TRACE(name);
    auto decision = ask(question);
    QWidget* panel = shownPanel();
    ASSERT_NE(panel, nullptr);
    auto* detail = panel->findChild<QAbstractScrollArea*>("detail");
    ASSERT_NE(detail, nullptr);
    EXPECT_GE(drawnContrast(*panel, *detail->viewport()), 4.5);
    EXPECT_TRUE(whole(*panel));
    EXPECT_TRUE(panel->screen()->availableGeometry().contains(panel->frameGeometry()));
    ASSERT_TRUE(deny(*panel, decision));
  }
}

// Past a dozen lines the box stops growing: it scrolls, and its scroll bar says there is more.
TEST_F(QuestionPanelWindowTest, ALongerCommandScrollsInABoxThatShowsItHasMore) {
  std::string script;
  for (int i = 0; i < 60; ++i) script += "echo step " + std::to_string(i) + "\n";
  auto decision = ask(script);
  QWidget* panel = shownPanel();
  ASSERT_NE(panel, nullptr);
  auto* detail = panel->findChild<QAbstractScrollArea*>("detail");
  ASSERT_NE(detail, nullptr);
  EXPECT_TRUE(detail->verticalScrollBar()->isVisible());
  // A dozen lines or so of sixty in view.
  EXPECT_GT(detail->verticalScrollBar()->maximum(), 3 * detail->viewport()->height());
  EXPECT_TRUE(panel->screen()->availableGeometry().contains(panel->frameGeometry()));
  ASSERT_TRUE(deny(*panel, decision));
}

}  // namespace
}  // namespace kelvo
