// The answer hold on the real desktop: a window over the program's answering window until just
// before the owner's click (a page the agent put fullscreen, a pop-up) leaves the click unanswered
// and the hold starts again; a window wholly visible for the hold answers the owner's click, a
// click then Tab and Space, and a screen reader's press. The same with a compositing manager
// running.
#include <filesystem>
#include <thread>

#include <boost/json/serialize.hpp>
#include <unistd.h>

#include "accessible_control_support.hpp"
#include "answer_hold_support.hpp"
#include "consent_window_support.hpp"
#include "owner_at_desktop_support.hpp"
#include "platform/localization.hpp"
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

  // A page the agent opened goes fullscreen over everything; returns once it is in front.
  static std::unique_ptr<TestWindow> pageOverAll() {
    auto page = std::make_unique<TestWindow>(TestWindow::Fullscreen{}, 0x305080,
                                             TestWindow::Identity{"page", ::getpid()});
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

  platform::AtspiAccessibility accessibility;
};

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
  auto page = pageOverAll();
  const auto allow = control(L("confirm.allow"));
  ASSERT_TRUE(allow) << "no Allow";
  ASSERT_NO_FATAL_FAILURE(pageLeavesThenOwnerClicks(page, *allow));
  nothingLinked();
}

INSTANTIATE_TEST_SUITE_P(Desktops, UnderCompositorTest,
                         ::testing::Values("", "/usr/bin/xcompmgr", "/usr/bin/picom"),
                         [](const auto& desktop) {
                           return desktop.param.empty()
                                      ? std::string("Bare")
                                      : fs::path(desktop.param).filename().string();
                         });

TEST_F(AnswerHoldTest, APageThatLeftJustBeforeTheClickOnRunRunsNoQueuedCommand) {
  FakeConnection connection = start();
  ASSERT_TRUE(commandQuestionAsked(connection, "rm -rf ~")) << process->output();
  shown = Clock::now();
  auto page = pageOverAll();
  const auto run = control(L("queue.run"));
  ASSERT_TRUE(run) << "no Run";
  ASSERT_NO_FATAL_FAILURE(pageLeavesThenOwnerClicks(page, *run));
  questionUnanswered(connection);
}

// The owner answers once the window has been wholly visible for the hold since the page left:
// by a click on Allow, by a click on its heading then Tab and Space, or by a screen reader.
enum class Answer { click, clickTabSpace, screenReader };

class WhollyVisibleTest : public AnswerHoldTest, public ::testing::WithParamInterface<Answer> {};

TEST_P(WhollyVisibleTest, TheOwnersAnswerLinks) {
  FakeConnection connection = start();
  ASSERT_NO_FATAL_FAILURE(linkArrives());
  auto page = pageOverAll();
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
