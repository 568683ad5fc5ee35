// Screen readers on the real desktop: once the owner switches the accessibility bus on, a
// reader can read every window of the running program, the way readers read, as often as it
// likes. The test session sets QT_LINUX_ACCESSIBILITY_ALWAYS_ON, so Qt's bridge is up from the
// start, as it is for an owner whose screen reader was running when the program started.
#include <gmock/gmock.h>

#include "accessibility_reader_support.hpp"
#include "blackbox_support.hpp"
#include "platform/localization.hpp"
#include "real_desktop_support.hpp"
#include "x_windows_support.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::IsSupersetOf;

bool showsWindowTitled(pid_t pid, const std::string& title) {
  for (const auto& window : managedWindows()) {
    if (window.pid == pid && window.title == title) return true;
  }
  return false;
}

TEST_F(BlackBoxTest, AScreenReaderReadsEveryWindowOnceAccessibilityIsSwitchedOn) {
  ASSERT_TRUE(setAccessibility(false));
  showWelcome = true;
  launch({}, /*real=*/true);
  const std::string mainTitle = L("window.main");
  const std::string welcomeTitle = L("window.welcome");
  ASSERT_TRUE(waitFor(
      [&] {
        return showsWindowTitled(process->pid(), mainTitle) &&
               showsWindowTitled(process->pid(), welcomeTitle);
      },
      30s))
      << process->output();
  ASSERT_TRUE(switchOnAccessibility());

  AccessibilityReader reader;
  ASSERT_TRUE(reader.connected());
  std::optional<AccessibleElement> application;
  ASSERT_TRUE(
      waitFor([&] { return (application = reader.application(process->pid())).has_value(); }, 20s))
      << process->output();
  // Each walk asks every element for all its properties; a program that mishandled one such
  // question would end within a walk or two.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const auto walk = reader.walk(*application);
    ASSERT_EQ(walk.failure, "") << process->output();
    EXPECT_THAT(walk.windows, IsSupersetOf({mainTitle, welcomeTitle}));
    EXPECT_GT(walk.elements, 20u);
  }
  EXPECT_EQ(process->wait(0ms), std::nullopt) << process->output();
}

}  // namespace
}  // namespace kelvo::testing
