// Links opened one after another on a netbook's screen (1024x600) with a panel along its top, the
// service answering at once, soon or after a while, on a machine busy with other work: every offer
// shows its whole frame, title bar included, inside the area the panel leaves and centred on it
// (within 2 px) 200 ms after the window is mapped and after the offer came (of the time the
// program, the window manager and the X server had: other work's time does not count), however the
// offer's height differs from the window's while the link was checked (run under each window
// manager: KELVO_SESSION_WM). While the service answers, the window says the link is being checked,
// never that no request waits. On the real desktop, the owner's honest click on Allow, the pointer
// moved onto it and pressed at once 1.5 s after it showed with nothing over it, links every time.
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "accessibility_reader_support.hpp"
#include "blackbox_support.hpp"
#include "consent_window_support.hpp"
#include "platform/localization.hpp"
#include "real_desktop_support.hpp"
#include "support/accessible_control.hpp"
#include "support/busy_loops.hpp"
#include "support/desktop_panel.hpp"
#include "support/own_time.hpp"
#include "x_pointer_support.hpp"
#include "x_screen_support.hpp"
#include "x_windows_support.hpp"

// Last: Xlib's macros (Bool, None) clash with the headers above.
#include "platform/linux/atspi/atspi_accessibility.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;

constexpr int kScreenWidth = 1024, kScreenHeight = 600, kPanel = 27;

// Two offers of different heights, taken in turn: the window checking a link has the height of the
// offer before, so each offer makes it grow or shrink.
constexpr const char* kTallOffer = R"({"platform": {"name": "Acme", "verifiedDomain": "acme.test"},
    "requestedScopes": ["screen", "input", "shell", "files"], "machineToken": "new-token"})";
constexpr const char* kShortOffer = R"({"platform": {"name": "Acme"},
    "requestedScopes": ["screen"], "machineToken": "new-token"})";

// Offers for each answer time: a few in CI; the figure asked for, 100 for each answer time, by hand
// (KELVO_CONSENT_OFFERS=100, a few minutes for each).
int offersPerAnswerTime() {
  const char* asked = std::getenv("KELVO_CONSENT_OFFERS");
  const int offers = asked != nullptr ? std::atoi(asked) : 0;
  return offers > 0 ? offers : 4;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class ConsentOffersTest : public BlackBoxTest, public ::testing::WithParamInterface<int> {
 protected:
  // Hands a link address to the running program, as the owner's browser does.
  void link(int n) {
    auto another = launchAnother({"kelvo://link?token=tok-" + std::to_string(n)});
    EXPECT_EQ(another->wait(20s), 0) << another->output();
  }

  // Once the program said it resolved `count` links in all.
  bool resolved(std::size_t count) const {
    return waitFor(
        [&] {
          return occurrences(process->output(), L("terminal.link.resolved", "Acme")) >= count;
        },
        20s);
  }
};

TEST_P(ConsentOffersTest, EveryOfferShowsItsWholeFrameInsideTheAreaATopPanelLeaves) {
  ScreenOfSize screen(kScreenWidth, kScreenHeight);
  ASSERT_TRUE(screen.ok()) << "the X server cannot show a smaller screen";
  DesktopPanel panel(kPanel);
  ASSERT_TRUE(panel.ok());
  ASSERT_TRUE(syncWithWindowManager());
  service.delayRoute("POST", kResolve, std::chrono::milliseconds(GetParam()));
  launch();
  ASSERT_TRUE(says(L("gateway.notLinked"))) << process->output();
  const BusyLoops busy(8);
  // The bounds below are of the program's, the window manager's and the X server's time.
  ASSERT_EQ(showingProcessesOf(process->pid()).size(), 3U);

  const int offers = offersPerAnswerTime();
  std::ostringstream outside;
  int misplaced = 0;
  // Whether the window's frame lies inside the area now (and, with `centred`, with its centre
  // within 2 px of the area's), once the window manager has done what it was asked before; said
  // in `outside` when not.
  const auto insideNow = [&](int n, const char* when, bool centred = false) {
    if (!syncWithWindowManager()) return false;
    const auto window = consentWindowOf(process->pid());
    if (!window) return true;  // gone: nothing of it outside
    const int left = window->x - window->frameLeft, top = window->y - window->frameTop;
    const int right = window->x + window->width + window->frameRight;
    const int bottom = window->y + window->height + window->frameBottom;
    const bool inside =
        left >= 0 && top >= kPanel && right <= kScreenWidth && bottom <= kScreenHeight;
    // Doubled: the area's centre lies between pixels.
    const int offX = (left + right) - kScreenWidth,
              offY = (top + bottom) - (kPanel + kScreenHeight);
    const bool placed = !centred || (std::abs(offX) <= 4 && std::abs(offY) <= 4);
    if (!inside || !placed) {
      outside << "offer " << n << " " << when << ": frame " << left << "," << top << " to " << right
              << "," << bottom << (placed ? "" : " (not centred)") << "\n";
    }
    return inside && placed;
  };
  for (int n = 0; n < offers; ++n) {
    service.route("POST", kResolve, 200, n % 2 == 0 ? kTallOffer : kShortOffer);
    auto another = launchAnother({"kelvo://link?token=tok-" + std::to_string(n)});
    // Mapped: listed by the window manager (looked for closely, to count from the map).
    const auto asked = std::chrono::steady_clock::now();
    while (!consentWindowOf(process->pid())) {
      ASSERT_LT(std::chrono::steady_clock::now() - asked, 60s)
          << process->output() << "the hand-over said: " << another->output();
      std::this_thread::sleep_for(2ms);
    }
    // 200 ms of the time the program, the window manager and the X server had, not of the
    // time other work kept them from a processor.
    const ProcessesTime sinceMapped(showingProcessesOf(process->pid()));
    EXPECT_EQ(another->wait(20s), 0) << another->output();
    sinceMapped.sleepUntil(200ms);
    bool inside = insideNow(n, "200 ms after the map", /*centred=*/true);
    ASSERT_TRUE(resolved(n + 1)) << process->output();
    // The offer came (after the window said it checked the link): inside 200 ms later, and still
    // inside a while after.
    const ProcessesTime sinceOffered(showingProcessesOf(process->pid()));
    for (int look = 1; look <= 3; ++look) {
      sinceOffered.sleepUntil(look * 200ms);
      inside = insideNow(n, "after the offer", /*centred=*/true) && inside;
    }
    misplaced += inside ? 0 : 1;
    control("consent deny");
    ASSERT_TRUE(waitFor([&] { return !consentWindowOf(process->pid()); }, 20s));
  }
  EXPECT_EQ(misplaced, 0) << "of " << offers << " offers, outside the area of 1024x"
                          << kScreenHeight << " less a panel of " << kPanel << ":\n"
                          << outside.str();
}

INSTANTIATE_TEST_SUITE_P(AnsweredAfter, ConsentOffersTest, ::testing::Values(0, 30, 600),
                         [](const auto& param) { return std::to_string(param.param) + "ms"; });

// The honest click on the real desktop at 1024x600 under a top panel, with the service answering
// at once, soon or after a while, bare and under a compositing manager. A few in CI for each;
// by hand, KELVO_HONEST_CLICKS=100 (for each answer time and desktop).
class HonestClickTest : public ConsentOffersTest {
 protected:
  // Which of the consent window's own lines it shows now.
  std::string says(const AccessibilityReader& reader) const {
    std::string out;
    if (const auto application = reader.application(process->pid())) {
      for (const char* key :
           {"consent.checking", "consent.noRequest", "link.error.generic", "consent.keyringLocked",
            "consent.keyringNotAnswering", "confirm.covered", "confirm.clickAgain", "hold.changed",
            "hold.appeared", "hold.doubleClick", "hold.requestChanged", "hold.requestAppeared",
            "hold.unseen"}) {
        if (reader.extents(*application, L("window.consent"), L(key)))
          out += std::string(" ") + key;
      }
    }
    return out;
  }

  AccessibilityReader reader;
  static int clicks() {
    const char* asked = std::getenv("KELVO_HONEST_CLICKS");
    const int count = asked != nullptr ? std::atoi(asked) : 0;
    return count > 0 ? count : 3;
  }
};

TEST_P(HonestClickTest, TheOwnersClickOnAllowAfterASecondAndAHalfLinksEveryTime) {
  const auto [answerMs, compositorPath] = std::tuple{GetParam() % 1000, GetParam() >= 1000};
  ScreenOfSize screen(kScreenWidth, kScreenHeight);
  ASSERT_TRUE(screen.ok()) << "the X server cannot show a smaller screen";
  DesktopPanel panel(kPanel);
  ASSERT_TRUE(panel.ok());
  std::unique_ptr<AgentProcess> compositor;
  if (compositorPath) {
    compositor = std::make_unique<AgentProcess>(std::vector<std::string>{},
                                                std::map<std::string, std::string>{},
                                                dir.path() / "compositor.log", "/usr/bin/picom");
    ASSERT_TRUE(waitFor([] { return compositingManagerRunning(); }, 20s)) << compositor->output();
  }
  ASSERT_TRUE(syncWithWindowManager());
  service.delayRoute("POST", kResolve, std::chrono::milliseconds(answerMs));
  ASSERT_TRUE(switchOnAccessibility());  // a refusal's words are read through it
  // Linked already, so that the token each link stores is the test's to remove at its end.
  KeychainToken token("machine-token-1");
  launch({}, /*real=*/true);
  ASSERT_TRUE(service.waitForConnection(0, 30s)) << process->output();

  const int count = clicks();
  const std::string completed = L("terminal.link.completed", "Acme");
  std::ostringstream refused;
  int taken = 0;
  for (int n = 0; n < count; ++n) {
    service.route("POST", kResolve, 200, n % 2 == 0 ? kTallOffer : kShortOffer);
    service.route("POST", kComplete, 200,
                  R"({"connectionId": "conn-)" + std::to_string(n) + R"("})");
    // The pointer rests away from where Allow will be.
    ASSERT_TRUE(movePointerTo(kScreenWidth - 5, kScreenHeight - 5));
    ASSERT_NO_FATAL_FAILURE(link(n));
    ASSERT_TRUE(resolved(static_cast<std::size_t>(n) + 1)) << process->output();
    // Allow comes with the offer (the window says it checks the link before): the owner's click
    // comes 1.5 s after it shows.
    const auto allowNow = [&]() -> std::optional<ScreenPoint> {
      const auto window = consentWindowOf(process->pid());
      if (!window) return std::nullopt;
      return filledButtonCentre(window->x, window->y, window->width, window->height);
    };
    std::optional<ScreenPoint> allow;
    ASSERT_TRUE(waitFor([&] { return (allow = allowNow()).has_value(); }, 20s))
        << "offer " << n << ": no Allow; the window says" << says(reader) << "\n"
        << process->output();
    const auto shown = std::chrono::steady_clock::now();
    std::this_thread::sleep_until(shown + 1500ms);
    // Where Allow is now (the window fits itself to the offer as it comes): the owner moves there
    // and presses at once.
    allow = allowNow();
    ASSERT_TRUE(allow) << "offer " << n << ": Allow went";
    ASSERT_TRUE(clickAt(allow->x, allow->y));
    const bool linked = waitFor(
        [&] {
          return occurrences(process->output(), completed) >= static_cast<std::size_t>(taken) + 1;
        },
        10s);
    if (linked) {
      ++taken;
      ASSERT_TRUE(waitFor([&] { return !consentWindowOf(process->pid()); }, 20s));
    } else {
      refused << "offer " << n << " at " << allow->x << "," << allow->y << ":" << says(reader);
      if (const auto window = consentWindowOf(process->pid())) {
        refused << " in " << window->x << "," << window->y << " " << window->width << "x"
                << window->height;
      }
      platform::AtspiAccessibility accessibility;
      if (!controlCentre(accessibility, process->pid(), L("confirm.allow"))) {
        refused << " (Allow is off: the link is under way)";
      }
      refused << "\n";
      const auto deny = consentDenyOf(process->pid());
      ASSERT_TRUE(deny && clickAt(deny->x, deny->y));
      ASSERT_TRUE(waitFor([&] { return !consentWindowOf(process->pid()); }, 20s));
    }
  }
  EXPECT_EQ(taken, count) << "honest clicks refused:\n" << refused.str() << process->output();
}

// Answer times in milliseconds; 1000 more for a compositing manager (picom) running.
INSTANTIATE_TEST_SUITE_P(Desktops, HonestClickTest, ::testing::Values(0, 30, 600, 1030),
                         [](const auto& param) {
                           return std::to_string(param.param % 1000) + "ms" +
                                  (param.param >= 1000 ? "UnderPicom" : "");
                         });

TEST_F(BlackBoxTest, WhileTheServiceAnswersTheWindowSaysTheLinkIsBeingChecked) {
  ASSERT_TRUE(switchOnAccessibility());
  service.route("POST", kResolve, 200, kTallOffer);
  service.delayRoute("POST", kResolve, 600ms);
  launch();
  ASSERT_TRUE(says(L("gateway.notLinked"))) << process->output();
  AccessibilityReader reader;
  std::optional<AccessibleElement> application;
  ASSERT_TRUE(
      waitFor([&] { return (application = reader.application(process->pid())).has_value(); }, 20s))
      << process->output();

  auto another = launchAnother({"kelvo://link?token=tok-1"});
  const std::string title = L("window.consent");
  bool checking = false, nothingWaits = false;
  const std::string resolvedLine = L("terminal.link.resolved", "Acme");
  while (process->output().find(resolvedLine) == std::string::npos) {
    ASSERT_EQ(process->wait(0ms), std::nullopt) << process->output();
    if (consentWindowOf(process->pid())) {
      nothingWaits = nothingWaits || reader.extents(*application, title, L("consent.noRequest"));
      checking = checking || reader.extents(*application, title, L("consent.checking"));
    }
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(another->wait(20s), 0) << another->output();
  EXPECT_FALSE(nothingWaits) << "the window said no request was waiting";
  EXPECT_TRUE(checking) << "the window never said the link was being checked";
}

}  // namespace
}  // namespace kelvo::testing
