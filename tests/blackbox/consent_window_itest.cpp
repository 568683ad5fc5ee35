// The consent window on a small screen (1024 × 768): inside the screen whatever it shows, still
// under the owner's pointer while the owner turns its switches, and gone once the owner answered.
#include <algorithm>
#include <csignal>
#include <thread>
#include <tuple>

#include "answer_hold_support.hpp"
#include "blackbox_support.hpp"
#include "consent_window_support.hpp"
#include "platform/localization.hpp"
#include "support/private_keyring.hpp"
#include "x_pointer_support.hpp"
#include "x_screen_support.hpp"
#include "x_windows_support.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;

constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;
// From the window's left edge into its Deny button: the margin and a little.
constexpr int kDenyInset = 24 + 16;

constexpr const char* kOffer = R"({"platform": {"name": "Acme", "verifiedDomain": "acme.test"},
    "requestedScopes": ["screen", "input", "shell", "files"], "machineToken": "new-token"})";

class ConsentWindowOnScreenTest : public BlackBoxTest {
 protected:
  // The consent window as the window manager shows it now.
  std::optional<ManagedWindow> consentWindow() const { return consentWindowOf(process->pid()); }

  // The window once it shows and `settled` holds for it, after the window manager has handled
  // what the program asked of it.
  std::optional<ManagedWindow> shown(const std::function<bool(const ManagedWindow&)>& settled =
                                         [](const ManagedWindow&) { return true; }) const {
    std::optional<ManagedWindow> window;
    waitFor(
        [&] {
          window = consentWindow();
          return window && settled(*window);
        },
        20s);
    syncWithWindowManager();
    return window ? consentWindow() : std::nullopt;
  }

  bool closed() const {
    return waitFor([&] { return !consentWindow(); }, 20s);
  }

  // The whole frame, title bar included, inside the screen.
  static ::testing::AssertionResult inside(const std::optional<ManagedWindow>& window) {
    if (!window) return ::testing::AssertionFailure() << "no consent window";
    const int left = window->x - window->frameLeft;
    const int top = window->y - window->frameTop;
    const int right = window->x + window->width + window->frameRight;
    const int bottom = window->y + window->height + window->frameBottom;
    if (left >= 0 && top >= 0 && right <= kScreenWidth && bottom <= kScreenHeight) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "frame " << left << "," << top << " to " << right << "," << bottom
           << " on a screen of " << kScreenWidth << "x" << kScreenHeight;
  }

  // Where the owner sees the window's one filled button (Allow, or Unlock Keyring) on the screen.
  static std::optional<ScreenPoint> allowCentre(const ManagedWindow& window) {
    const int left = std::max(window.x, 0);
    const int top = std::max(window.y, 0);
    const int right = std::min(window.x + window.width, kScreenWidth);
    const int bottom = std::min(window.y + window.height, kScreenHeight);
    if (right <= left || bottom <= top) return std::nullopt;
    return filledButtonCentre(left, top, right - left, bottom - top);
  }

  // The window once it shows an offer: its Allow, the one filled button, is drawn.
  std::optional<ManagedWindow> shownWithOffer() const {
    return shown([](const ManagedWindow& window) { return allowCentre(window).has_value(); });
  }

  // A link whose offer shows and whose completion the service refuses.
  void linkThatFailsToComplete() {
    service.route("POST", kResolve, 200, kOffer);
    service.route("POST", kComplete, 500, R"({"error": {"message": "Try again later."}})");
    launch({"kelvo://link?token=tok-1"});
    ASSERT_TRUE(says(L("terminal.link.resolved", "Acme"))) << process->output();
  }

  // The owner clicks Allow, at `allow`, once it takes clicks; the service refuses the completion.
  void allowRefused(const ScreenPoint& allow) {
    std::this_thread::sleep_for(kAnswerHold + 300ms);
    ASSERT_TRUE(clickAt(allow.x, allow.y));
    ASSERT_TRUE(says(L("terminal.link.refused", "Try again later."))) << process->output();
  }

  ScreenOfSize screen{kScreenWidth, kScreenHeight};
};

TEST_F(ConsentWindowOnScreenTest, InsideTheScreenWhileWaitingWithAnOfferAndWithAnError) {
  ASSERT_TRUE(screen.ok()) << "the X server cannot show a smaller screen";
  service.route("POST", kResolve, 200, kOffer);
  service.holdRoute("POST", kResolve);
  launch({"kelvo://link?token=tok-1"});

  ASSERT_TRUE(service.waitForHttpRequest(0, 20s)) << process->output();
  const auto waiting = shown();
  EXPECT_TRUE(inside(waiting)) << "while the link resolves";

  service.holdRoute("POST", kResolve, false);
  ASSERT_TRUE(says(L("terminal.link.resolved", "Acme"))) << process->output();
  const auto offer = shown(
      [&](const ManagedWindow& window) { return !waiting || window.height > waiting->height; });
  EXPECT_TRUE(inside(offer)) << "with the offer";

  // Denied, then a link the service refuses with a long reason.
  control("consent deny");
  ASSERT_TRUE(closed());
  std::string reason;
  for (int i = 0; i < 8; ++i) reason += "The service could not link this computer just now. ";
  service.route("POST", kResolve, 400, R"({"error": {"message": ")" + reason + R"("}})");
  auto another = launchAnother({"kelvo://link?token=tok-2"});
  EXPECT_EQ(another->wait(20s), 0) << another->output();
  ASSERT_TRUE(says(L("terminal.link.refused", ""))) << process->output();
  // Many lines of it.
  EXPECT_TRUE(inside(shown([&](const ManagedWindow& window) { return window.height > 150; })))
      << "with the error";
}

// The owner's switches add and remove the warning line about hidden applications; the window and
// its Allow stay where they are, and the owner's answer closes it.
TEST_F(ConsentWindowOnScreenTest, StillWhileTheOwnerTurnsSwitchesAndClosedOnceAnswered) {
  ASSERT_TRUE(screen.ok()) << "the X server cannot show a smaller screen";
  service.route("POST", kResolve, 200, kOffer);
  service.route("POST", kComplete, 200, R"({"connectionId": "conn-1"})");
  launch({"kelvo://link?token=tok-1"});
  ASSERT_TRUE(says(L("terminal.link.resolved", "Acme"))) << process->output();
  // Shown with the offer once Allow (the one filled button) is drawn.
  const auto before =
      shown([](const ManagedWindow& window) { return allowCentre(window).has_value(); });
  ASSERT_TRUE(before);
  EXPECT_TRUE(inside(before));
  const auto allow = allowCentre(*before);
  ASSERT_TRUE(allow);

  for (const char* command : {"consent switch shell on", "consent switch shell off"}) {
    SCOPED_TRACE(command);
    const auto picture = pictureOf(before->x, before->y, before->width, before->height);
    control(command);
    // The switch is drawn anew; for a second from then, nothing moves.
    EXPECT_TRUE(waitFor(
        [&] {
          const auto now = consentWindow();
          return !now || now->height != before->height ||
                 pictureOf(before->x, before->y, before->width, before->height) != picture;
        },
        20s));
    const auto still = std::chrono::steady_clock::now() + 1s;
    do {
      const auto now = consentWindow();
      ASSERT_TRUE(now);
      ASSERT_EQ(std::tie(now->x, now->y, now->width, now->height),
                std::tie(before->x, before->y, before->width, before->height));
      const auto centre = allowCentre(*now);
      ASSERT_TRUE(centre);
      ASSERT_EQ(std::tie(centre->x, centre->y), std::tie(allow->x, allow->y));
      std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < still);
  }

  std::this_thread::sleep_for(kAnswerHold);
  control("consent allow");
  ASSERT_TRUE(says(L("terminal.link.completed", "Acme"))) << process->output();
  EXPECT_TRUE(closed()) << "the answered window stays";
}

// The owner allows, the completion fails, and the window asks to press Allow again: the owner's
// Deny then ends the offer and closes the window.
TEST_F(ConsentWindowOnScreenTest, DenyAfterAFailedAllowClosesTheWindow) {
  ASSERT_TRUE(screen.ok()) << "the X server cannot show a smaller screen";
  ASSERT_NO_FATAL_FAILURE(linkThatFailsToComplete());
  const auto window = shownWithOffer();
  ASSERT_TRUE(window);
  const auto allow = allowCentre(*window);
  ASSERT_TRUE(allow);
  ASSERT_NO_FATAL_FAILURE(allowRefused(*allow));

  // Deny is the outlined button at the left end of Allow's row.
  ASSERT_TRUE(clickAt(window->x + kDenyInset, allow->y));
  EXPECT_TRUE(closed()) << "the window stays after Deny";
}

// After a failed Allow the owner opens the link again: its offer shows anew, a little higher (the
// failure's line is gone), and Allow, still under the owner's resting pointer, takes the click
// without the pointer moving.
TEST_F(ConsentWindowOnScreenTest, AllowOfAnOfferShownAgainTakesAClickWithThePointerAtRest) {
  ASSERT_TRUE(screen.ok()) << "the X server cannot show a smaller screen";
  ASSERT_NO_FATAL_FAILURE(linkThatFailsToComplete());
  const auto openAgain = [&](std::size_t resolves) {
    auto another = launchAnother({"kelvo://link?token=tok-1"});
    EXPECT_EQ(another->wait(20s), 0) << another->output();
    ASSERT_TRUE(service.waitForHttpRequest(resolves, 20s)) << process->output();
  };
  // Shown again, with the line that says the request changed: the layout it keeps from here on.
  ASSERT_NO_FATAL_FAILURE(openAgain(1));
  const auto window = shownWithOffer();
  ASSERT_TRUE(window);
  const auto allow = allowCentre(*window);
  ASSERT_TRUE(allow);
  ASSERT_NO_FATAL_FAILURE(allowRefused(*allow));

  service.route("POST", kComplete, 200, R"({"connectionId": "conn-1"})");
  ASSERT_NO_FATAL_FAILURE(openAgain(3));
  std::this_thread::sleep_for(kAnswerHold + 300ms);
  const auto again = shown();
  ASSERT_TRUE(again);
  const auto allowAgain = allowCentre(*again);
  ASSERT_TRUE(allowAgain);
  // Without the failure's line under it, the window is shorter and centred again: Allow is a
  // little higher, still under the pointer.
  ASSERT_EQ(allowAgain->x, allow->x);
  ASSERT_LT(std::abs(allowAgain->y - allow->y), 15);
  ASSERT_TRUE(clickHere());
  EXPECT_TRUE(says(L("terminal.link.completed", "Acme"))) << process->output();
}

// A link that waits for the locked keyring: its Unlock Keyring button is within the owner's reach.
TEST_F(ConsentWindowOnScreenTest, TheKeyringWaitIsInsideTheScreen) {
  ASSERT_TRUE(screen.ok()) << "the X server cannot show a smaller screen";
  PrivateKeyring keyring{dir.path() / "keyring", /*withPrompter=*/false};
  env.merge(keyring.env());
  ASSERT_TRUE(keyring.started());
  ASSERT_TRUE(keyring.startKeyring());
  ASSERT_TRUE(keyring.storeToken("machine-token-kept"));
  ASSERT_TRUE(keyring.lock());
  launch({"kelvo://link?token=tok-1"}, /*real=*/true);
  ASSERT_TRUE(says(L("terminal.keyringLocked"))) << process->output();

  // Its one filled button is Unlock Keyring.
  EXPECT_TRUE(
      inside(shown([](const ManagedWindow& waiting) { return allowCentre(waiting).has_value(); })));
  // The program goes before the keyring's bus.
  process->signal(SIGTERM);
  process->wait(10s);
}

}  // namespace
}  // namespace kelvo::testing
