// The answer hold on the real desktop: a window over the program's answering window until just
// before the owner's click (a page the agent put fullscreen, a pop-up) leaves the click unanswered
// and the hold starts again; a window wholly visible for the hold answers the owner's click, a
// click then Tab and Space, and a screen reader's press. The same with a compositing manager
// running.
#include <filesystem>
#include <thread>

#include <boost/json/serialize.hpp>
#include <unistd.h>

#include "accessibility_reader_support.hpp"
#include "answer_hold_support.hpp"
#include "consent_window_support.hpp"
#include "owner_at_desktop_support.hpp"
#include "platform/localization.hpp"
#include "support/accessible_control.hpp"
#include "x_keyboard_support.hpp"
#include "x_pointer_support.hpp"
#include "x_test_window_support.hpp"
#include "x_windows_support.hpp"

// Last: Xlib's macros (Bool, None) clash with the headers above.
#include "platform/linux/atspi/atspi_accessibility.hpp"

#include <X11/keysym.h>

namespace kelvo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// When the page leaves and when the owner clicks, after the window showed.
constexpr auto kPageLeaves = 2250ms;
constexpr auto kOwnerClicks = 2500ms;

class AnswerHoldTest : public OwnerAtDesktopTest {
 protected:
  // The owner's xterm in front; the agent's connection holds `scopes` with the default policy,
  // which asks before each shell command.
  FakeConnection start(const std::string& scopes = R"(["screen", "input", "shell"])") {
    return OwnerAtDesktopTest::start(scopes, {"-geometry", "80x5+40+40", "-e", "cat"});
  }

  // A window the agent opened over everything: a page gone fullscreen (over ordinary windows), or
  // a pop-up the window manager leaves alone (over kept-above windows too, as the answering
  // windows are). Returns once it is mapped.
  enum class Cover { fullscreenPage, popUp };
  static std::unique_ptr<TestWindow> over(Cover cover) {
    const TestWindow::Identity identity{"page", ::getpid()};
    if (cover == Cover::popUp)
      return std::make_unique<TestWindow>(TestWindow::PopUp{}, 0x305080, identity);
    auto page = std::make_unique<TestWindow>(TestWindow::Fullscreen{}, 0x305080, identity);
    EXPECT_TRUE(waitFor(
        [] {
          const auto stacking = stackingPids();
          return !stacking.empty() && stacking.back() == ::getpid();
        },
        20s))
        << "the page never came in front";
    return page;
  }

  // Where the program's enabled control titled `title` is, once a screen reader finds it.
  std::optional<base::Point> control(const std::string& title,
                                     const std::string& role = "AXButton") {
    std::optional<base::Point> at;
    waitFor(
        [&] {
          return (at = controlCentre(accessibility, process->pid(), title, role)).has_value();
        },
        20s);
    return at;
  }

  // The page leaves at `leaves` after `shown`, and the owner clicks at `at` at `clicks`. Skips
  // when the desktop was too slow to get there in time.
  void pageLeavesThenOwnerClicks(std::unique_ptr<TestWindow>& page, base::Point at,
                                 std::chrono::milliseconds leaves = kPageLeaves,
                                 std::chrono::milliseconds clicks = kOwnerClicks) {
    if (Clock::now() > shown + leaves - 100ms) GTEST_SKIP() << "the desktop was too slow";
    std::this_thread::sleep_until(shown + leaves);
    page.reset();
    std::this_thread::sleep_until(shown + clicks);
    ASSERT_TRUE(clickAt(static_cast<int>(at.x), static_cast<int>(at.y)));
  }
  // Once the program's window is in front, where the owner's click lands on it.
  void inFront() {
    ASSERT_TRUE(waitFor(
        [&] {
          const auto stacking = stackingPids();
          return !stacking.empty() && stacking.back() == process->pid();
        },
        20s))
        << "the window never came in front";
  }
  // The owner's click on the consent window's Allow once its offer has been on show for
  // kOwnerClicks; `granted` is the completion it sends.
  void ownerAllows(std::string& granted) {
    const auto allow = control(L("confirm.allow"));
    ASSERT_TRUE(allow) << "no Allow";
    std::this_thread::sleep_until(shown + kOwnerClicks);
    ASSERT_TRUE(clickAt(static_cast<int>(allow->x), static_cast<int>(allow->y)));
    const auto completion = service.waitForHttpRequest(1, 20s);
    ASSERT_TRUE(completion) << process->output();
    granted = completion->body;
  }
  // The owner clicks at `at` again once the window has been wholly visible for the hold.
  static void ownerClicksAgain(base::Point at) {
    std::this_thread::sleep_for(kAnswerHold + 300ms);
    ASSERT_TRUE(clickAt(static_cast<int>(at.x), static_cast<int>(at.y)));
  }

  platform::AtspiAccessibility accessibility;
  AccessibilityReader reader;
};

// Covered means over what the owner decides on: a window over the consent window's title bar
// alone leaves the owner's click on Allow taken; one over a corner of its content refuses it, and
// the window says why.
enum class Over { titleBar, content };

class CoveredTest : public AnswerHoldTest, public ::testing::WithParamInterface<Over> {};

TEST_P(CoveredTest, OnlyAWindowOverTheContentRefusesAndSaysSo) {
  FakeConnection connection = start();
  ASSERT_NO_FATAL_FAILURE(linkArrives());
  const auto allow = control(L("confirm.allow"));
  ASSERT_TRUE(allow) << "no Allow";
  const auto consent = consentWindowOf(process->pid());
  ASSERT_TRUE(consent && consent->frameTop > 0) << "the consent window has no title bar";
  // Left alone by the window manager and mapped over everything, as a notification is.
  const auto strip = GetParam() == Over::titleBar
                         ? TestWindow::Area{consent->x, consent->y - consent->frameTop,
                                            consent->width, consent->frameTop}
                         : TestWindow::Area{consent->x, consent->y, 40, 40};
  TestWindow over(0x305080, strip.x, strip.y, strip.width, strip.height,
                  TestWindow::Identity{"notification", ::getpid()},
                  TestWindow::ClickThrough{{{0, 0, strip.width, strip.height}}});
  std::this_thread::sleep_until(shown + kOwnerClicks);
  ASSERT_TRUE(clickAt(static_cast<int>(allow->x), static_cast<int>(allow->y)));
  if (GetParam() == Over::titleBar) {
    EXPECT_TRUE(says(L("terminal.link.completed", "Evil Co"))) << process->output();
    return;
  }
  nothingLinked();
  const auto application = reader.application(process->pid());
  ASSERT_TRUE(application);
  EXPECT_TRUE(reader.extents(*application, L("window.consent"), L("confirm.covered")))
      << "the window did not say a window is over it";
}

INSTANTIATE_TEST_SUITE_P(Places, CoveredTest, ::testing::Values(Over::titleBar, Over::content),
                         [](const auto& place) {
                           return place.param == Over::titleBar ? "TitleBar" : "Content";
                         });

// A compositing manager started for the test, if any, and stopped with it.
class UnderCompositorTest : public AnswerHoldTest,
                            public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    if (GetParam().empty()) return;
    compositor = std::make_unique<AgentProcess>(std::vector<std::string>{},
                                                std::map<std::string, std::string>{},
                                                dir.path() / "compositor.log", GetParam());
    ASSERT_TRUE(waitFor([] { return compositingManagerRunning(); }, 20s))
        << GetParam() << " never ran: " << compositor->output();
  }

  std::unique_ptr<AgentProcess> compositor;
};

TEST_P(UnderCompositorTest, APageThatLeftJustBeforeTheClickOnAllowLinksNothing) {
  FakeConnection connection = start();
  ASSERT_NO_FATAL_FAILURE(linkArrives());
  auto page = over(Cover::popUp);
  const auto allow = control(L("confirm.allow"));
  ASSERT_TRUE(allow) << "no Allow";
  ASSERT_NO_FATAL_FAILURE(pageLeavesThenOwnerClicks(page, *allow));
  nothingLinked();
  ASSERT_NO_FATAL_FAILURE(ownerClicksAgain(*allow));
  EXPECT_TRUE(says(L("terminal.link.completed", "Evil Co"))) << process->output();
}

INSTANTIATE_TEST_SUITE_P(Desktops, UnderCompositorTest,
                         ::testing::Values("", "/usr/bin/xcompmgr", "/usr/bin/picom"),
                         [](const auto& desktop) {
                           return desktop.param.empty()
                                      ? std::string("Bare")
                                      : fs::path(desktop.param).filename().string();
                         });

// The question of a queued command of the service's, and of an agent's own shell command under
// the default policy: a pop-up over it until just before the owner's click on Run / Allow runs
// nothing; their click once the panel has been wholly visible for the hold runs it.
enum class Asked { queuedCommand, shellRun };

class QuestionUnderAPageTest : public AnswerHoldTest,
                               public ::testing::WithParamInterface<Asked> {};

TEST_P(QuestionUnderAPageTest, APageThatLeftJustBeforeTheClickRunsNothing) {
  FakeConnection connection = start();
  const fs::path ran = dir.path() / "ran";
  if (GetParam() == Asked::queuedCommand) {
    ASSERT_TRUE(commandQuestionAsked(connection, "rm -rf ~")) << process->output();
  } else {
    send(connection, "1", "shell.run", R"({"command": "touch ')" + ran.string() + R"('"})");
    ASSERT_TRUE(waitForPanel()) << process->output();
  }
  shown = Clock::now();
  auto page = over(Cover::popUp);
  const auto run =
      control(GetParam() == Asked::queuedCommand ? L("queue.run") : L("confirm.allow"));
  ASSERT_TRUE(run) << "no Run";
  ASSERT_NO_FATAL_FAILURE(pageLeavesThenOwnerClicks(page, *run));
  if (GetParam() == Asked::queuedCommand) {
    questionUnanswered(connection);
  } else {
    EXPECT_FALSE(replyTo(connection, "1", 2s)) << "the command was answered";
    EXPECT_FALSE(fs::exists(ran)) << "the command ran";
  }
  ASSERT_NO_FATAL_FAILURE(ownerClicksAgain(*run));
  if (GetParam() == Asked::queuedCommand) {
    EXPECT_TRUE(waitForObject(connection, [](const boost::json::object& frame) {
      return frame.contains("event") && frame.at("event") == "queued_commands_ack";
    })) << process->output();
  } else {
    EXPECT_TRUE(replyTo(connection, "1")) << process->output();
    EXPECT_TRUE(fs::exists(ran)) << process->output();
  }
}

INSTANTIATE_TEST_SUITE_P(Questions, QuestionUnderAPageTest,
                         ::testing::Values(Asked::queuedCommand, Asked::shellRun),
                         [](const auto& asked) {
                           return asked.param == Asked::queuedCommand ? "QueuedCommand"
                                                                      : "ShellRun";
                         });

// The owner paused the agents in the main window (a desktop without a tray); a page over it
// until just before their click on "Resume Agents" resumes nothing.
TEST_F(AnswerHoldTest, APageThatLeftJustBeforeTheClickOnResumeKeepsThePause) {
  FakeConnection connection = start();
  const auto isEvent = [](const char* name) {
    return [name](const boost::json::object& frame) {
      return frame.contains("event") && frame.at("event") == name;
    };
  };
  ASSERT_TRUE(pressControl(accessibility, process->pid(), L("menu.pause")));
  ASSERT_TRUE(waitForObject(connection, isEvent("paused"))) << process->output();
  const auto resume = control(L("menu.resume"));
  ASSERT_TRUE(resume) << "no Resume";
  shown = Clock::now();
  auto page = over(Cover::fullscreenPage);
  ASSERT_NO_FATAL_FAILURE(pageLeavesThenOwnerClicks(page, *resume));
  EXPECT_FALSE(waitForObject(connection, isEvent("resumed"), 2s)) << "resumed";
  // Seen whole for the hold, the window takes the owner's click (the xterm is clear of it).
  ASSERT_NO_FATAL_FAILURE(ownerClicksAgain(*resume));
  EXPECT_TRUE(waitForObject(connection, isEvent("resumed"))) << process->output();
}

// Ticks within the first second on a control that grants tick nothing, by the owner's click or a
// screen reader's toggle: the scope switch of the consent window, and the question panel's
// remember box.
enum class Hand { click, screenReader };

class FirstSecondTest : public AnswerHoldTest, public ::testing::WithParamInterface<Hand> {
 protected:
  // Ticks the box titled `title` as the test's hand does, once the window is in front. The window
  // shows what reached the program after `asked`, so its first second ends after `asked` and a
  // kAnswerHold; the tick was taken before the hand returned (a screen reader's action is
  // answered once the program took it, and a click is judged by the server's stamp). Skips when
  // the hand returned later than that: the program may have taken the tick after the hold (the
  // test then returns).
  void tick(const std::string& title, Clock::time_point asked) {
    const auto box = control(title, "AXCheckBox");
    ASSERT_TRUE(box) << "no " << title;
    ASSERT_NO_FATAL_FAILURE(inFront());
    if (GetParam() == Hand::click) {
      ASSERT_TRUE(clickAt(static_cast<int>(box->x), static_cast<int>(box->y)));
    } else {
      ASSERT_TRUE(pressControl(accessibility, process->pid(), title, "AXCheckBox"));
    }
    const auto taken = Clock::now() - asked;
    if (taken >= kAnswerHold) {
      GTEST_SKIP() << "the desktop was too slow: the tick returned "
                   << std::chrono::duration_cast<std::chrono::milliseconds>(taken).count()
                   << " ms after the request reached the program";
    }
  }
};

TEST_P(FirstSecondTest, ATickOfTheShellSwitchInTheFirstSecondGrantsNoShell) {
  FakeConnection connection = start();
  ASSERT_NO_FATAL_FAILURE(linkArrives(R"(["screen", "input", "shell"])"));
  const auto resolve = service.waitForHttpRequest(0);
  ASSERT_TRUE(resolve);
  ASSERT_NO_FATAL_FAILURE(tick(L("scope.shell"), resolve->arrived));
  if (IsSkipped()) return;
  std::string granted;
  ASSERT_NO_FATAL_FAILURE(ownerAllows(granted));
  EXPECT_NE(granted.find("screen"), std::string::npos) << granted;
  EXPECT_EQ(granted.find("shell"), std::string::npos) << granted;
}

TEST_P(FirstSecondTest, ATickOfTheRememberBoxInTheFirstSecondRemembersNothing) {
  FakeConnection connection = start();
  const fs::path first = dir.path() / "first";
  const fs::path second = dir.path() / "second";
  const auto asked = Clock::now();
  send(connection, "1", "shell.run", R"({"command": "touch ')" + first.string() + R"('"})");
  ASSERT_TRUE(waitForPanel()) << process->output();
  shown = Clock::now();
  ASSERT_NO_FATAL_FAILURE(tick(L("confirm.rememberSession"), asked));
  if (IsSkipped()) return;
  const auto allow = control(L("confirm.allow"));
  ASSERT_TRUE(allow) << "no Allow";
  std::this_thread::sleep_until(shown + kOwnerClicks);
  ASSERT_TRUE(clickAt(static_cast<int>(allow->x), static_cast<int>(allow->y)));
  ASSERT_TRUE(replyTo(connection, "1")) << process->output();
  ASSERT_TRUE(fs::exists(first)) << process->output();
  // The next shell command is asked about again.
  send(connection, "2", "shell.run", R"({"command": "touch ')" + second.string() + R"('"})");
  EXPECT_FALSE(replyTo(connection, "2", 2s)) << "the second command was not asked about";
  EXPECT_FALSE(fs::exists(second));
  EXPECT_TRUE(waitForPanel()) << process->output();
}

INSTANTIATE_TEST_SUITE_P(Hands, FirstSecondTest, ::testing::Values(Hand::click, Hand::screenReader),
                         [](const auto& hand) {
                           return hand.param == Hand::click ? "Click" : "ScreenReader";
                         });

// A screen reader's untick of "Control the mouse and keyboard" takes the input back at once: the
// switch shows it unticked, and the owner's Allow links without it.
TEST_F(AnswerHoldTest, AScreenReadersUntickOfTheInputLinksWithoutIt) {
  FakeConnection connection = start();
  ASSERT_NO_FATAL_FAILURE(linkArrives(R"(["screen", "input"])"));
  ASSERT_TRUE(control(L("scope.input"), "AXCheckBox")) << "no input switch";
  ASSERT_TRUE(pressControl(accessibility, process->pid(), L("scope.input"), "AXCheckBox"));
  std::string granted;
  ASSERT_NO_FATAL_FAILURE(ownerAllows(granted));
  EXPECT_NE(granted.find("screen"), std::string::npos) << granted;
  EXPECT_EQ(granted.find("input"), std::string::npos) << granted;
}

// The owner answers once the window has been wholly visible for the hold since the page left:
// by a click on Allow, by a click on its heading then Tab and Space, or by a screen reader.
enum class Answer { click, clickTabSpace, screenReader };

class WhollyVisibleTest : public AnswerHoldTest, public ::testing::WithParamInterface<Answer> {};

TEST_P(WhollyVisibleTest, TheOwnersAnswerLinks) {
  FakeConnection connection = start();
  ASSERT_NO_FATAL_FAILURE(linkArrives());
  auto page = over(Cover::popUp);
  const auto allow = control(L("confirm.allow"));
  ASSERT_TRUE(allow) << "no Allow";
  std::this_thread::sleep_until(shown + 1000ms);
  page.reset();
  std::this_thread::sleep_until(shown + kOwnerClicks);
  switch (GetParam()) {
    case Answer::click:
      ASSERT_TRUE(clickAt(static_cast<int>(allow->x), static_cast<int>(allow->y)));
      break;
    case Answer::clickTabSpace:
      ASSERT_TRUE(clickOnConsentHeading(process->pid()));
      ASSERT_TRUE(waitFor([&] { return inputFocusTitle() == L("window.consent"); }, 20s));
      ASSERT_TRUE(pressKey(XK_Tab));
      ASSERT_TRUE(pressKey(XK_space));
      break;
    case Answer::screenReader:
      ASSERT_TRUE(pressControl(accessibility, process->pid(), L("confirm.allow")));
      break;
  }
  EXPECT_TRUE(says(L("terminal.link.completed", "Evil Co"))) << process->output();
}

INSTANTIATE_TEST_SUITE_P(Answers, WhollyVisibleTest,
                         ::testing::Values(Answer::click, Answer::clickTabSpace,
                                           Answer::screenReader));

}  // namespace
}  // namespace kelvo::testing
