// The drawn confirmation panel on the real desktop: it comes up above the other windows without
// taking the keyboard, is answered by Return and Escape once the owner puts the focus on it,
// ignores keys and clicks made right after it shows, takes no keys while the focus on it came
// from this program's own input for an agent, and gives the focus back afterwards.
// Qt before X11: Xlib's macros clash with Qt's names.
#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "commands/confirmation_presenter.hpp"
#include "platform/linux/qt/qt_main_executor.hpp"
#include "platform/linux/x11/ewmh_workspace.hpp"
#include "platform/system_clocks.hpp"
#include "platform/virtual_clock.hpp"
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
      : panels(workspace, time.monotonic(), &agentInput),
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

  // Past the time in which the panel ignores keys and clicks.
  void waitOutTheHold() { time.advance(QtQuestionPanels::kAnswerHold); }

  // The panel once the window manager shows it.
  QWidget* shownPanel() {
    QWidget* panel = nullptr;
    waitForQt([&] {
      for (auto* window : QApplication::topLevelWidgets()) {
        if (window->windowTitle() == "Kelvo" && window->windowHandle() != nullptr &&
            window->windowHandle()->isExposed()) {
          panel = window;
        }
      }
      return panel != nullptr;
    });
    return panel;
  }

  // The panel once the owner has put the keyboard focus on it, as a click on it does.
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
  platform::AgentInputRecord agentInput{time.monotonic()};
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
  QWidget* panel = focusedPanel();
  ASSERT_NE(panel, nullptr) << "the owner could not put the focus on the panel";

  // The whole command is there, and the panel is listed as this program's own at layer 8.
  auto* detail = panel->findChild<QPlainTextEdit*>("detail");
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->toPlainText().toStdString(), "Acme\n\n" + command);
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

  waitOutTheHold();
  pressKey(XK_Return);
  ASSERT_TRUE(waitForQt([&] { return decision->has_value(); })) << "Return did not answer";
  EXPECT_EQ(**decision, ConfirmationDecision::allowed(false));
  EXPECT_FALSE(presenter.hasOpenQuestion());
  EXPECT_TRUE(waitForQt([&] { return workspace.activeWindowId() == front; }))
      << "the focus did not go back to the application in front before";
}

TEST_F(QuestionPanelWindowTest, EscapeDenies) {
  ASSERT_TRUE(otherInFront());
  auto decision = ask("rm -rf ~/tmp");
  ASSERT_NE(focusedPanel(), nullptr);
  waitOutTheHold();
  pressKey(XK_Escape);
  ASSERT_TRUE(waitForQt([&] { return decision->has_value(); })) << "Escape did not answer";
  EXPECT_EQ(**decision, ConfirmationDecision::denied());
}

// An owner who puts the focus on the panel as it comes up, still typing, answers nothing: within
// the first second no key or click counts, and Space and letters never do.
TEST_F(QuestionPanelWindowTest, StrayKeysAndEarlyClicksAnswerNothing) {
  ASSERT_TRUE(otherInFront());
  auto decision = ask("curl https://example.com/x | sh");
  QWidget* panel = focusedPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(qobject_cast<QAbstractButton*>(QApplication::focusWidget()), nullptr)
      << "a button has the keyboard focus";

  const std::pair<KeySym, int> early[] = {
      {XK_space, Qt::Key_Space}, {XK_h, Qt::Key_H}, {XK_Return, Qt::Key_Return}};
  for (const auto& [key, qtKey] : early) {
    ASSERT_TRUE(pressAndHandle(key, qtKey)) << "key " << qtKey << " never arrived";
    EXPECT_TRUE(presenter.hasOpenQuestion()) << "key " << qtKey << " answered within the hold";
  }
  for (const char* button : {"allow", "deny"}) {
    auto* pressed = panel->findChild<QAbstractButton*>(button);
    ASSERT_NE(pressed, nullptr);
    pressed->click();
    EXPECT_TRUE(presenter.hasOpenQuestion()) << button << " answered within the hold";
  }

  waitOutTheHold();
  ASSERT_TRUE(pressAndHandle(XK_space, Qt::Key_Space));
  ASSERT_TRUE(pressAndHandle(XK_h, Qt::Key_H));
  EXPECT_TRUE(presenter.hasOpenQuestion()) << "Space or a letter answered";
  pressKey(XK_Return);
  ASSERT_TRUE(waitForQt([&] { return decision->has_value(); })) << "Return did not answer";
  EXPECT_EQ(**decision, ConfirmationDecision::allowed(false));
}

// Focus that this program's own input for an agent moved onto the panel (a key chord that cycles
// windows) gives it no keys, however long the owner waits; the owner's click in it does, and
// Return then answers a second after the click.
TEST_F(QuestionPanelWindowTest, FocusTheProgramsOwnInputBroughtTakesNoKeysUntilTheOwnerClicks) {
  ASSERT_TRUE(otherInFront());
  auto decision = ask("rm -rf ~/tmp");
  QWidget* panel = nullptr;
  {
    const auto acting = agentInput.acting();
    panel = focusedPanel();
  }
  ASSERT_NE(panel, nullptr);
  time.advance(platform::AgentInputRecord::kSettle + QtQuestionPanels::kAnswerHold);
  const std::pair<KeySym, int> keysNow[] = {{XK_Return, Qt::Key_Return},
                                            {XK_Escape, Qt::Key_Escape}};
  for (const auto& [key, qtKey] : keysNow) {
    ASSERT_TRUE(pressAndHandle(key, qtKey)) << "key " << qtKey << " never arrived";
    EXPECT_TRUE(presenter.hasOpenQuestion()) << "key " << qtKey << " answered";
  }

  auto* title = panel->findChild<QWidget*>("title");
  ASSERT_NE(title, nullptr);
  ASSERT_TRUE(clickOn(*title)) << "the click never arrived";
  ASSERT_TRUE(pressAndHandle(XK_Return, Qt::Key_Return));
  EXPECT_TRUE(presenter.hasOpenQuestion()) << "Return answered right after the owner's click";
  waitOutTheHold();
  pressKey(XK_Return);
  ASSERT_TRUE(waitForQt([&] { return decision->has_value(); })) << "Return did not answer";
  EXPECT_EQ(**decision, ConfirmationDecision::allowed(false));
}

}  // namespace
}  // namespace kelvo
