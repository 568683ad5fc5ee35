// The welcome window on the real desktop: a computer without a connection shows it in front a
// second after start, the keyboard closes it, and closing stores that the owner has seen it; a
// link completing while it is shown redraws it at a size that fits its rows.
#include <thread>

#include "answer_hold_support.hpp"
#include "blackbox_support.hpp"
#include "consent_window_support.hpp"
#include "platform/localization.hpp"
#include "real_desktop_support.hpp"
#include "x_keyboard_support.hpp"
#include "x_windows_support.hpp"

#include <X11/keysym.h>

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;

class WelcomeTest : public BlackBoxTest {
 protected:
  // The stored seen flag: none while absent or not a Boolean.
  std::optional<bool> seenFlag() const {
    const auto flag = storedValue("kelvo.welcomeSeen");
    if (!flag || !flag->is_bool()) return std::nullopt;
    return flag->as_bool();
  }

  // The welcome window's height now; 0 while it is not listed.
  static int height() {
    for (const auto& window : managedWindows()) {
      if (window.title == L("window.welcome")) return window.height;
    }
    return 0;
  }
  // The window keeps (nearly) the height it had before the change: it fits the same rows.
  static void expectHeightKept(int before, const char* change) {
    EXPECT_FALSE(waitFor([&] { return height() < before * 9 / 10; }, 3s))
        << "after " << change << " the window is " << height() << " high, before " << before;
  }
};

TEST_F(WelcomeTest, OpensInFrontWithoutAConnectionAndEscapeClosesItForGood) {
  showWelcome = true;
  launch({}, /*real=*/true);
  const std::string title = L("window.welcome");
  ASSERT_TRUE(waitFor([&] { return inputFocusTitle() == title; }, 20s))
      << inputFocusTitle().value_or("(none)") << "\n"
      << process->output();
  EXPECT_EQ(seenFlag(), std::nullopt);

  ASSERT_TRUE(pressKey(XK_Escape));
  EXPECT_TRUE(waitFor([&] { return seenFlag() == true; }, 20s)) << process->output();
  EXPECT_TRUE(waitFor([&] { return inputFocusTitle() != title; }, 20s));
}

// Each change the window follows rebuilds its rows, which must not end up drawn over each other
// in a window too small for them: a link that completes, accessibility switched off elsewhere, and
// the owner's Allow for it.
TEST_F(WelcomeTest, KeepsItsHeightThroughEachKindOfChange) {
  ASSERT_TRUE(switchOnAccessibility());
  showWelcome = true;
  launch({}, /*real=*/true);
  const std::string welcome = L("window.welcome");
  ASSERT_TRUE(waitFor([&] { return inputFocusTitle() == welcome; }, 20s)) << process->output();
  const int first = height();
  ASSERT_GT(first, 300);

  service.route("POST", kResolve, 200,
                R"({"platform": {"name": "Acme"}, "requestedScopes": ["screen"],
                    "machineToken": "welcome-token"})");
  service.route("POST", kComplete, 200, R"({"connectionId": "conn-1"})");
  auto opener = launchAnother({"kelvo://link?token=T"});
  ASSERT_EQ(opener->wait(20s), 0) << opener->output();
  // The consent window comes up without the keyboard: once it has shown the offer for a second,
  // the owner clicks in it, then presses Return.
  ASSERT_TRUE(says(L("terminal.link.resolved", "Acme"))) << process->output();
  std::this_thread::sleep_for(kAnswerHold + 300ms);
  ASSERT_TRUE(clickOnConsentHeading(process->pid()));
  ASSERT_TRUE(waitFor([&] { return inputFocusTitle() == L("window.consent"); }, 20s));
  ASSERT_TRUE(pressKey(XK_Return));
  ASSERT_TRUE(says(L("terminal.link.completed", "Acme"))) << process->output();
  expectHeightKept(first, "the link");

  ASSERT_TRUE(setAccessibility(false));
  expectHeightKept(first, "accessibility switched off");
  // Accessibility is the current step again: Return asks for it.
  ASSERT_TRUE(waitFor(
      [&] {
        if (inputFocusTitle() == welcome) return true;
        activateWindowTitled(welcome);
        return false;
      },
      20s));
  ASSERT_TRUE(pressKey(XK_Return));
  expectHeightKept(first, "Allow");
}

}  // namespace
}  // namespace kelvo::testing
