// "Unhide" in the diagnostics window, through the running program on the real desktop: it gives
// agents back an application the owner hid, so it keeps the window's answer hold. A click on it
// as the list scrolls it back under the pointer unhides nothing and says why, moving nothing; the
// owner's click once it has shown for the hold does.
#include <thread>

#include <boost/json/serialize.hpp>

#include "accessibility_reader_support.hpp"
#include "answer_hold_support.hpp"
#include "blackbox_support.hpp"
#include "platform/localization.hpp"
#include "real_desktop_support.hpp"
#include "x_pointer_support.hpp"
#include "x_windows_support.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;

class UnhideTest : public BlackBoxTest {
 protected:
  bool stillHidden() const {
    const auto hidden = storedValue("dev.kelvo.hiddenApps");
    return hidden &&
           boost::json::serialize(*hidden).find("org.example.Secret") != std::string::npos;
  }
  std::optional<ScreenRect> shown(const std::string& window, const std::string& name) {
    std::optional<ScreenRect> where;
    waitFor(
        [&] {
          if (!application) application = reader.application(process->pid());
          return application && (where = reader.extents(*application, window, name)).has_value();
        },
        20s);
    return where;
  }
  // The window says why a click was not taken (AnswerHold::words of a window without Deny).
  bool saysWhy() {
    return waitFor(
        [&] {
          for (const char* key : {"hold.changed", "hold.appeared", "confirm.clickAgain",
                                  "hold.covered", "hold.doubleClick", "hold.unseen"}) {
            if (application && reader.extents(*application, L("window.diagnostics"), L(key))) {
              return true;
            }
          }
          return false;
        },
        5s);
  }
  static bool clickOn(const ScreenRect& at) {
    return clickAt(at.x + at.width / 2, at.y + at.height / 2);
  }

  AccessibilityReader reader;
  std::optional<AccessibleElement> application;
};

TEST_F(UnhideTest, UnhideKeepsTheAnswerHold) {
  ASSERT_TRUE(switchOnAccessibility());
  settings(R"({"dev.kelvo.hiddenApps": ["org.example.Secret"]})");
  launch({}, /*real=*/true);
  const std::string mainTitle = L("window.main");
  const std::string title = L("window.diagnostics");
  const auto opener = shown(mainTitle, L("main.diagnostics"));
  ASSERT_TRUE(opener) << process->output();
  ASSERT_TRUE(activateWindowTitled(mainTitle));
  ASSERT_TRUE(syncWithWindowManager());
  ASSERT_TRUE(clickOn(*opener));
  std::optional<ManagedWindow> window;
  ASSERT_TRUE(waitFor(
      [&] {
        for (const auto& each : managedWindows()) {
          if (each.pid == process->pid() && each.title == title && each.frameTop > 0) {
            window = each;
          }
        }
        return window.has_value();
      },
      20s))
      << process->output();
  ASSERT_TRUE(syncWithWindowManager());

  // The owner pages down with the scroll bar, at the window's right edge, to the list's end.
  const auto page = [&](bool down) {
    const int y = down ? window->y + window->height - 24 : window->y + 24;
    return clickAt(window->x + window->width - 4, y);
  };
  std::optional<ScreenRect> unhide;
  ASSERT_TRUE(waitFor(
      [&] {
        const auto now = shown(title, L("diag.hidden.unhide"));
        if (now && unhide && now->y == unhide->y &&
            now->y + now->height <= window->y + window->height) {
          return true;
        }
        unhide = now;
        page(true);
        std::this_thread::sleep_for(500ms);  // apart, as no double click is
        return false;
      },
      60s))
      << "Unhide never came into view";
  // A page up and down again, and a click where "Unhide" comes back under the pointer: what is
  // there has just moved, however late the program draws it.
  ASSERT_TRUE(page(false));
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(page(true));
  // The text below the line that says why, as the owner read it before the click.
  const auto below = shown(title, L("diag.hidden.check"));
  ASSERT_TRUE(below) << "no text below the list";
  ASSERT_TRUE(clickOn(*unhide));
  EXPECT_FALSE(waitFor([&] { return !stillHidden(); }, 2s)) << "unhidden by a click at once";
  EXPECT_TRUE(saysWhy()) << "the refusal said nothing";
  const auto after = shown(title, L("diag.hidden.check"));
  ASSERT_TRUE(after);
  EXPECT_EQ(after->y, below->y) << "saying why moved the text below it";
  const auto unhideAfter = shown(title, L("diag.hidden.unhide"));
  ASSERT_TRUE(unhideAfter);
  EXPECT_EQ(unhideAfter->y, unhide->y) << "saying why moved Unhide";

  std::this_thread::sleep_for(kAnswerHold + 300ms);
  unhide = shown(title, L("diag.hidden.unhide"));
  ASSERT_TRUE(unhide);
  ASSERT_TRUE(clickOn(*unhide));
  EXPECT_TRUE(waitFor([&] { return !stillHidden(); }, 10s)) << process->output();
}

}  // namespace
}  // namespace kelvo::testing
