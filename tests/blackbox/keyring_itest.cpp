// The owner's keyring on the real desktop: a private session bus with a keyring of its own, so
// that it can be missing or locked without touching the session's.
#include <csignal>

#include <boost/json/parse.hpp>

#include "blackbox_support.hpp"
#include "consent_window_support.hpp"
#include "failing_secret_service_support.hpp"
#include "platform/localization.hpp"
#include "support/private_keyring.hpp"
#include "x_keyboard_support.hpp"
#include "x_pointer_support.hpp"
#include "x_screen_support.hpp"
#include "x_windows_support.hpp"

#include <X11/keysym.h>

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kToken = "machine-token-kept";
// The band at the top of the main window that holds its status and the status's button, above the
// header's lower margin (whose shade may differ from the header's).
constexpr int kHeaderHeight = 60;

// Whether the window manager lists a window titled `title` (of the process `pid`, when given).
bool showsWindow(const std::string& title, std::optional<pid_t> pid = std::nullopt) {
  for (const auto& window : managedWindows()) {
    if (window.title == title && (!pid || window.pid == *pid)) return true;
  }
  return false;
}

bool promptShown() {
  return showsWindow(std::string(PrivateKeyring::kUnlockPromptTitle));
}

// The owner clicks into the consent window of the program `pid` whose link waits for the keyring,
// where the keyboard is on its one button, and presses it with Space until the keyring's prompt
// comes up (the window says it waits once the keyring has answered the link's own read; keys act
// after a click made once that has been on show for a second).
bool askForThePromptInConsent(pid_t pid) {
  const std::string title = L("window.consent");
  return waitFor(
      [&] {
        return waitFor([&] { return clickOnConsentHeading(pid); }, 20s) &&
               waitFor([&] { return inputFocusTitle() == title; }, 20s) && pressKey(XK_space) &&
               waitFor(promptShown, 3s);
      },
      30s);
}

// The owner clicks the button of the status in the main window of the process `pid` (the one
// filled button in the right half of its header).
bool clickStatusButton(pid_t pid) {
  std::optional<ManagedWindow> window;
  const auto activated = [&] {
    for (const auto& shown : managedWindows()) {
      if (shown.pid == pid && shown.title == L("window.main")) window = shown;
    }
    return window && activateWindow(window->id);
  };
  // Drawn in front before it is read.
  if (!waitFor(activated, 20s) || !waitFor([&] { return activeWindowPid() == pid; }, 20s) ||
      !syncWithWindowManager()) {
    return false;
  }
  // Inside the window's edge, which is not its background.
  constexpr int kInset = 4;
  std::optional<ScreenPoint> button;
  return waitFor(
             [&] {
               button = filledButtonCentre(window->x + window->width / 2, window->y + kInset,
                                           window->width / 2 - kInset, kHeaderHeight);
               return button.has_value();
             },
             10s) &&
         clickAt(button->x, button->y);
}

class KeyringTest : public BlackBoxTest {
 protected:
  KeyringTest() { env.merge(keyring.env()); }
  // The program goes before its bus.
  ~KeyringTest() override {
    if (process && !process->wait(0ms)) {
      process->signal(SIGTERM);
      process->wait(10s);
    }
  }

  // The token stored in the login collection, which is then locked, as a login that did not
  // unlock the keyring leaves it.
  void lockedWithToken() {
    ASSERT_TRUE(keyring.started());
    ASSERT_TRUE(keyring.startKeyring());
    ASSERT_TRUE(keyring.storeToken(kToken));
    ASSERT_TRUE(keyring.lock());
  }

  // The owner types the keyring's password into its prompt and presses Return.
  static bool unlockInThePrompt() {
    const std::string title(PrivateKeyring::kUnlockPromptTitle);
    if (!waitFor([&] { return activateWindowTitled(title); }, 30s)) return false;
    if (!waitFor([&] { return inputFocusTitle() == title; }, 20s)) return false;
    // The password's lower-case letters are their own keysyms.
    for (const char letter : PrivateKeyring::kPassword) {
      if (!pressKey(static_cast<unsigned long>(letter))) return false;
    }
    return pressKey(XK_Return);
  }

  bool connectedWithTheKeptToken(std::chrono::milliseconds within = 30s) {
    const auto upgrade = service.waitForUpgrade(0, within);
    return upgrade && upgrade->header("authorization") == std::string("Bearer ") + kToken;
  }

  // Another of the owner's programs asks the keyring for the token, which brings up the
  // keyring's own prompt while its collection is locked.
  std::unique_ptr<AgentProcess> lookUpToken(const std::string& name) {
    return std::make_unique<AgentProcess>(
        std::vector<std::string>{"lookup", "service", "dev.kelvo.agent", "account",
                                 "machine_token"},
        keyring.env(), dir.path() / (name + ".log"), "/usr/bin/secret-tool");
  }

  // The token stored in the login collection, and the keyring then stopped in its tracks: it
  // keeps its name on the bus but answers nothing.
  void stoppedWithToken() {
    ASSERT_TRUE(keyring.started());
    ASSERT_TRUE(keyring.startKeyring());
    ASSERT_TRUE(keyring.storeToken(kToken));
    ASSERT_TRUE(keyring.pauseKeyring());
  }

  bool tokenStored() const {
    return runProgram(
               {"secret-tool", "lookup", "service", "dev.kelvo.agent", "account", "machine_token"},
               keyring.env())
               .status == 0;
  }

  std::size_t times(const std::string& text) const {
    const std::string output = process->output();
    std::size_t count = 0;
    for (auto at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) {
      ++count;
    }
    return count;
  }

  PrivateKeyring keyring{dir.path() / "keyring", /*withPrompter=*/true};
};

TEST_F(KeyringTest, ALockedKeyringIsSaidAndTheStoredTokenIsUsedOnceAnotherProgramUnlocksIt) {
  lockedWithToken();
  launch({}, /*real=*/true);
  ASSERT_TRUE(says(L("terminal.keyringLocked"))) << process->output();
  EXPECT_TRUE(service.upgrades().empty());

  // Another of the owner's programs asks the keyring for a secret: the keyring's own prompt
  // comes up, and the owner unlocks it there.
  const auto other = lookUpToken("lookup");
  ASSERT_TRUE(unlockInThePrompt());
  EXPECT_TRUE(connectedWithTheKeptToken()) << process->output();
  EXPECT_TRUE(says(L("activity.connected"))) << process->output();
  EXPECT_EQ(times(L("terminal.keyringLocked")), 1u) << process->output();
  EXPECT_EQ(times(L("gateway.notLinked")), 0u) << process->output();
}

TEST_F(KeyringTest, ALinkWhileLockedWaitsForTheOwnersUnlockAndSendsTheStoredToken) {
  lockedWithToken();
  launch({"kelvo://link?token=tok-1"}, /*real=*/true);
  ASSERT_TRUE(says(L("terminal.keyringLocked"))) << process->output();
  // The consent window asks for the unlock: its one button brings up the keyring's prompt.
  ASSERT_TRUE(askForThePromptInConsent(process->pid()));
  EXPECT_TRUE(service.httpRequests().empty()) << "nothing sent without the machine token";
  ASSERT_TRUE(unlockInThePrompt());
  const auto resolve = service.waitForHttpRequest(0, 30s);
  ASSERT_TRUE(resolve) << process->output();
  EXPECT_EQ(boost::json::parse(resolve->body).as_object()["machineToken"], kToken);
  EXPECT_TRUE(connectedWithTheKeptToken()) << process->output();
}

TEST_F(KeyringTest, WithoutASecretServiceTheStartSaysSo) {
  ASSERT_TRUE(keyring.started());
  launch({}, /*real=*/true);
  EXPECT_TRUE(says(L("terminal.noKeyring"))) << process->output();
  EXPECT_EQ(times(L("gateway.notLinked")), 0u) << process->output();
}

// A keyring that owns its name but answers nothing (stopped) holds up neither the windows nor the
// pause key. The program says it does not answer, never that one should be installed, and
// connects once it answers, though no signal tells it so.
TEST_F(KeyringTest, AKeyringThatDoesNotAnswerHoldsNothingUpAndIsUsedOnceItAnswers) {
  stoppedWithToken();
  const auto launched = std::chrono::steady_clock::now();
  launch({}, /*real=*/true);
  ASSERT_TRUE(waitFor([&] { return showsWindow(L("window.main"), process->pid()); }, 30s))
      << process->output();
  // A start takes about 3 s in a sanitized build on a busy machine, stopped keyring or not; one
  // that waits for the keyring's answer takes 25 s or more.
  EXPECT_LT(std::chrono::steady_clock::now() - launched, 8s) << "the main window waited";
  ASSERT_TRUE(pressPauseKey());
  EXPECT_TRUE(says("KelvoAgent: " + L("status.paused"), 1s)) << process->output();

  ASSERT_TRUE(says(L("terminal.keyringNotAnswering"))) << process->output();
  EXPECT_EQ(times(L("terminal.noKeyring")), 0u) << process->output();
  EXPECT_TRUE(service.upgrades().empty());
  ASSERT_TRUE(keyring.resumeKeyring());
  EXPECT_TRUE(connectedWithTheKeptToken(30s)) << process->output();
}

// A link begun while the keyring does not answer waits for it, as for a locked one: the service
// is asked only with the token the keyring keeps, so it never takes this computer for a new one.
TEST_F(KeyringTest, ALinkWhileTheKeyringDoesNotAnswerWaitsAndSendsTheStoredToken) {
  stoppedWithToken();
  service.route("POST", kResolve, 200, R"({"platform": {"name": "Acme"}, "requestedScopes": []})");
  launch({"kelvo://link?token=tok-1"}, /*real=*/true);
  EXPECT_TRUE(says(L("consent.keyringNotAnswering"))) << process->output();
  EXPECT_TRUE(service.httpRequests().empty()) << "resolved without the stored token";

  ASSERT_TRUE(keyring.resumeKeyring());
  const auto resolve = service.waitForHttpRequest(0, 30s);
  ASSERT_TRUE(resolve) << process->output();
  EXPECT_EQ(boost::json::parse(resolve->body).as_object()["machineToken"], kToken);
}

// Quitting never waits for the keyring: with a call of the stopped keyring under way (the link's
// read, begun as the start's read ran out) the program ends at once.
TEST_F(KeyringTest, AQuitDoesNotWaitForAKeyringCallUnderWay) {
  stoppedWithToken();
  launch({"kelvo://link?token=tok-1"}, /*real=*/true);
  ASSERT_TRUE(says(L("terminal.keyringNotAnswering"))) << process->output();
  const auto asked = std::chrono::steady_clock::now();
  process->signal(SIGTERM);
  ASSERT_TRUE(process->wait(10s)) << process->output();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s) << process->output();
  EXPECT_TRUE(says(L("terminal.quitting"), 0ms)) << process->output();
}

// A keyring that answers every call with an error is there and failing, not missing: the owner
// hears what it said, never that one should be installed.
TEST_F(KeyringTest, AKeyringThatAnswersWithErrorsIsToldAsFailingNotAsMissing) {
  ASSERT_TRUE(keyring.started());
  const FailingSecretService failing(keyring.address());
  ASSERT_TRUE(failing.started());
  launch({}, /*real=*/true);
  EXPECT_TRUE(says(L("terminal.keyringFailing", std::string(FailingSecretService::kMessage))))
      << process->output();
  EXPECT_EQ(times(L("terminal.noKeyring")), 0u) << process->output();
  EXPECT_EQ(times(L("gateway.notLinked")), 0u) << process->output();
}

// The keyring ends while locked and a new one takes its name, locked too; once the owner unlocks
// it in its own prompt, the program connects with the token it keeps, without a restart.
TEST_F(KeyringTest, AKeyringRestartedWhileLockedIsUsedOnceTheOwnerUnlocksIt) {
  lockedWithToken();
  launch({}, /*real=*/true);
  ASSERT_TRUE(says(L("terminal.keyringLocked"))) << process->output();
  keyring.stopKeyring();
  ASSERT_TRUE(keyring.startKeyring(/*unlocked=*/false));

  const auto other = lookUpToken("lookup");
  ASSERT_TRUE(unlockInThePrompt());
  EXPECT_TRUE(connectedWithTheKeptToken(15s)) << process->output();
}

// The owner brings up the keyring's prompt during a link, leaves it unanswered and quits: the
// program ends at once, nothing of it waiting behind the prompt.
TEST_F(KeyringTest, AnUnansweredPromptDoesNotKeepTheProgramFromQuitting) {
  lockedWithToken();
  launch({"kelvo://link?token=tok-1"}, /*real=*/true);
  ASSERT_TRUE(says(L("terminal.keyringLocked"))) << process->output();
  ASSERT_TRUE(askForThePromptInConsent(process->pid()));

  process->signal(SIGTERM);
  EXPECT_TRUE(process->wait(10s)) << process->output();
  EXPECT_TRUE(says(L("terminal.quitting"), 0ms)) << process->output();
}

// The service refused the token; the owner relinks while the keyring is locked. The token stays
// in the keyring for now, which is said, and it never goes out again: it is deleted once the
// keyring is unlocked, and the next link is resolved without it.
TEST_F(KeyringTest, ARelinkTheLockedKeyringCannotDoIsSaidAndTheRefusedTokenNeverGoesOut) {
  ASSERT_TRUE(keyring.started());
  ASSERT_TRUE(keyring.startKeyring());
  ASSERT_TRUE(keyring.storeToken(kToken));
  service.refuseUpgrades(401, "{}");
  env["BROWSER"] = "true";  // the relink opens the console in no browser
  launch({}, /*real=*/true);
  ASSERT_TRUE(says(L("gateway.tokenRejected"))) << process->output();
  ASSERT_TRUE(keyring.lock());

  // The owner presses the status's Relink in the main window.
  ASSERT_TRUE(clickStatusButton(process->pid()));
  EXPECT_TRUE(says(L("keyring.tokenKept", L("keyring.reason.locked")))) << process->output();

  const auto other = lookUpToken("lookup");
  ASSERT_TRUE(unlockInThePrompt());
  EXPECT_TRUE(waitFor([&] { return !tokenStored(); }, 20s)) << "the refused token stays";

  service.route("POST", kResolve, 200, R"({"platform": {"name": "Acme"}, "requestedScopes": []})");
  auto another = launchAnother({"kelvo://link?token=tok-3"});
  EXPECT_EQ(another->wait(20s), 0) << another->output();
  const auto resolve = service.waitForHttpRequest(0, 30s);
  ASSERT_TRUE(resolve) << process->output();
  EXPECT_FALSE(boost::json::parse(resolve->body).as_object().contains("machineToken"));
  EXPECT_EQ(service.upgrades().size(), 1u);
}

}  // namespace
}  // namespace kelvo::testing
