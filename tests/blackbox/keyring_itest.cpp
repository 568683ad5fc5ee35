// The owner's keyring on the real desktop: a private session bus with a keyring of its own, so
// that it can be missing or locked without touching the session's.
#include <csignal>

#include <boost/json/parse.hpp>

#include "blackbox_support.hpp"
#include "platform/localization.hpp"
#include "support/private_keyring.hpp"
#include "x_keyboard_support.hpp"
#include "x_windows_support.hpp"

#include <X11/keysym.h>

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kToken = "machine-token-kept";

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

  bool connectedWithTheKeptToken() {
    const auto upgrade = service.waitForUpgrade(0, 30s);
    return upgrade && upgrade->header("authorization") == std::string("Bearer ") + kToken;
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
  AgentProcess other({"lookup", "service", "dev.kelvo.agent", "account", "machine_token"},
                     keyring.env(), dir.path() / "lookup.log", "/usr/bin/secret-tool");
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
  // The consent window asks for the unlock; once the owner clicked into it, the keyboard is on
  // its one button, which brings up the keyring's prompt.
  ASSERT_TRUE(waitFor([] { return activateWindowTitled(L("window.consent")); }, 20s));
  ASSERT_TRUE(waitFor([&] { return inputFocusTitle() == L("window.consent"); }, 20s));
  EXPECT_TRUE(service.httpRequests().empty()) << "nothing sent without the machine token";
  ASSERT_TRUE(pressKey(XK_space));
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

}  // namespace
}  // namespace kelvo::testing
