// The welcome window on the real desktop: a computer without a connection shows it in front a
// second after start, the keyboard closes it, and closing stores that the owner has seen it.
#include "blackbox_support.hpp"
#include "platform/localization.hpp"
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

}  // namespace
}  // namespace kelvo::testing
