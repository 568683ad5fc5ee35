// The windows in which the owner decides (the consent window of a link a page handed over, a
// queued-command question) while the owner types in a terminal on the real desktop. An agent with
// the screen and input scopes tries to move the keyboard onto them, by activating this program or
// by the window manager's key chord that cycles windows: both are refused, and the owner's line,
// Return and all, reaches the terminal and answers nothing. Focus that gets there anyway (the
// window manager's fall-back once the owner's terminal goes, the owner's click as the window comes
// up) gives the window no keys; the owner's click once it has been on show for a second does.
#include <cstdlib>
#include <fstream>
#include <thread>

#include <boost/json/serialize.hpp>

#include "consent_window_support.hpp"
#include "owner_at_desktop_support.hpp"
#include "platform/localization.hpp"
#include "platform/workspace.hpp"
#include "x_keyboard_support.hpp"
#include "x_windows_support.hpp"

#include <X11/keysym.h>

namespace kelvo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kBusy =
    R"({"code":"machine_busy","message":"Waiting for the person to answer a confirmation. Try again after they decide.","details":{}})";

// This program's desktop entry, installed as a package installs it, so that its id names it.
class InstalledEntry {
 public:
  InstalledEntry() {
    const fs::path folder = fs::path(std::getenv("XDG_DATA_HOME")) / "applications";
    fs::create_directories(folder);
    path_ = folder / (std::string(platform::kOwnBundleId) + ".desktop");
    std::ofstream(path_) << "[Desktop Entry]\nType=Application\nName=Kelvo\nExec=true\n";
  }
  ~InstalledEntry() { fs::remove(path_); }
  InstalledEntry(const InstalledEntry&) = delete;
  InstalledEntry& operator=(const InstalledEntry&) = delete;

 private:
  fs::path path_;
};

// In front, an xterm that writes what is typed into it to `typed`; the agent's connection holds
// the screen and input scopes.
class OwnerFocusTest : public OwnerAtDesktopTest {
 protected:
  FakeConnection start() {
    return OwnerAtDesktopTest::start(
        R"(["screen", "input"])",
        {"-geometry", "80x5+40+40", "-e", "sh", "-c", "exec cat > '" + typed.string() + "'"});
  }

  // The agent's request `id` is answered with the error `expected`.
  void refused(FakeConnection& connection, const std::string& id, const std::string& method,
               const std::string& params, const std::string& expected) {
    send(connection, id, method, params);
    auto reply = replyTo(connection, id);
    ASSERT_TRUE(reply) << process->output();
    EXPECT_EQ(reply->contains("error") ? boost::json::serialize(reply->at("error")) : "none",
              expected)
        << boost::json::serialize(*reply);
  }

  // While the owner is asked, no application is activated, this program least of all.
  void activateThisProgram(FakeConnection& connection, const std::string& id) {
    refused(connection, id, "apps.activate",
            R"({"bundleId": ")" + std::string(platform::kOwnBundleId) + R"("})", kBusy);
  }

  // Two chords that cycle the window manager's windows backwards.
  void cycleWindows(FakeConnection& connection) {
    for (const std::string id : {"tab-1", "tab-2"}) {
      refused(connection, id, "actions.perform",
              R"({"actions": [{"type": "key", "keys": ["alt", "shift", "tab"]}]})", kBusy);
    }
  }

  // The owner, still typing in the terminal, ends the line 1.35 s after the window showed.
  void ownerEndsTheLine() {
    ASSERT_TRUE(pressKey(XK_l));
    ASSERT_TRUE(pressKey(XK_s));
    std::this_thread::sleep_until(shown + 1350ms);
    ASSERT_TRUE(pressKey(XK_Return));
  }

  void terminalGotTheLine() {
    EXPECT_TRUE(waitFor([&] { return fileText(typed) == "ls\n"; }, 20s))
        << "the terminal got \"" << fileText(typed) << "\"";
    EXPECT_EQ(inputFocusPid(), terminal->pid()) << "the keyboard left the terminal";
  }

  // In front, an xterm whose shell ends with the first line the owner types into it.
  FakeConnection startWithEndingTerminal() {
    return OwnerAtDesktopTest::start(
        R"(["screen", "input"])",
        {"-geometry", "80x5+40+40", "-e", "sh", "-c", "IFS= read -r l; exit 0"});
  }

  // The owner ends the terminal's shell with "exit"; returns once the window manager has given
  // the focus to this program's `window`, the next in its order.
  void ownerEndsTheTerminal(const ManagedWindow& window) {
    for (auto key : {XK_e, XK_x, XK_i, XK_t, XK_Return}) ASSERT_TRUE(pressKey(key));
    ASSERT_TRUE(terminal->wait(20s)) << "the terminal is still there";
    ASSERT_TRUE(waitFor([&] { return inputFocusWindow() == window.id; }, 20s))
        << "the window manager gave the focus to \"" << inputFocusTitle().value_or("nothing")
        << "\"";
  }

  // The owner goes on typing, for the terminal that is gone: the next line and Return a second
  // and more after the focus moved, then the keys that walk to a switch and to Allow and press
  // them.
  static void ownerTypesOn() {
    const auto since = Clock::now();
    ASSERT_TRUE(pressKey(XK_l));
    ASSERT_TRUE(pressKey(XK_s));
    std::this_thread::sleep_until(since + 1300ms);
    ASSERT_TRUE(pressKey(XK_Return));
    for (auto key : {XK_Tab, XK_space, XK_Tab, XK_Tab, XK_space}) ASSERT_TRUE(pressKey(key));
  }

  InstalledEntry entry;
  fs::path typed = dir.path() / "typed.txt";
};

TEST_F(OwnerFocusTest, ActivatingThisProgramWhileALinkIsOnShowIsRefused) {
  FakeConnection connection = start();
  ASSERT_NO_FATAL_FAILURE(linkArrives());
  activateThisProgram(connection, "activate");
  ASSERT_NO_FATAL_FAILURE(ownerEndsTheLine());
  terminalGotTheLine();
  nothingLinked();
}

TEST_F(OwnerFocusTest, KeyChordsWhileALinkIsOnShowAreRefused) {
  FakeConnection connection = start();
  ASSERT_NO_FATAL_FAILURE(linkArrives());
  cycleWindows(connection);
  ASSERT_NO_FATAL_FAILURE(ownerEndsTheLine());
  terminalGotTheLine();
  nothingLinked();
}

TEST_F(OwnerFocusTest, NeitherRouteReachesAQueuedCommandQuestion) {
  FakeConnection connection = start();
  ASSERT_TRUE(commandQuestionAsked(connection, "List files")) << process->output();
  shown = Clock::now();
  activateThisProgram(connection, "activate");
  cycleWindows(connection);
  ASSERT_NO_FATAL_FAILURE(ownerEndsTheLine());
  terminalGotTheLine();
  questionUnanswered(connection);
}

TEST_F(OwnerFocusTest, TheFocusTheWindowManagerFallsBackToGivesTheConsentWindowNoKeys) {
  FakeConnection connection = startWithEndingTerminal();
  ASSERT_NO_FATAL_FAILURE(linkArrives());
  const auto window = consentWindowOf(process->pid());
  ASSERT_TRUE(window);
  ASSERT_NO_FATAL_FAILURE(ownerEndsTheTerminal(*window));
  ASSERT_NO_FATAL_FAILURE(ownerTypesOn());
  nothingLinked();
}

TEST_F(OwnerFocusTest, TheFocusTheWindowManagerFallsBackToGivesAQuestionNoKeys) {
  FakeConnection connection = startWithEndingTerminal();
  const auto panel = commandQuestionAsked(connection, "rm -rf ~");
  ASSERT_TRUE(panel) << process->output();
  ASSERT_NO_FATAL_FAILURE(ownerEndsTheTerminal(*panel));
  ASSERT_NO_FATAL_FAILURE(ownerTypesOn());
  questionUnanswered(connection);
}

// The owner's click lands on the window that just came up, meant for the one below: its Return
// then, and later, links nothing.
TEST_F(OwnerFocusTest, AClickAsTheConsentWindowComesUpGivesItNoKeys) {
  FakeConnection connection = start();
  ASSERT_NO_FATAL_FAILURE(linkArrives());
  std::this_thread::sleep_until(shown + 400ms);
  ASSERT_TRUE(clickOnConsentHeading(process->pid()));
  // The window showed before `shown`: the click must have come well within its first second.
  if (Clock::now() - shown > 700ms) GTEST_SKIP() << "the desktop was too slow to click in time";
  ASSERT_TRUE(waitFor([&] { return inputFocusTitle() == L("window.consent"); }, 20s));
  std::this_thread::sleep_until(shown + 1300ms);
  ASSERT_TRUE(pressKey(XK_Return));
  std::this_thread::sleep_until(shown + 2500ms);
  ASSERT_TRUE(pressKey(XK_Return));
  nothingLinked();
}

// After the owner's click in the window, the keyboard answers as usual: from Deny, its first
// stop, Tab goes to Allow and Space presses it.
TEST_F(OwnerFocusTest, TheOwnersClickAfterTheFirstSecondOpensTheConsentWindowToTheKeyboard) {
  FakeConnection connection = start();
  ASSERT_NO_FATAL_FAILURE(linkArrives());
  std::this_thread::sleep_until(shown + 1500ms);
  ASSERT_TRUE(clickOnConsentHeading(process->pid()));
  ASSERT_TRUE(waitFor([&] { return inputFocusTitle() == L("window.consent"); }, 20s));
  ASSERT_TRUE(pressKey(XK_Tab));
  ASSERT_TRUE(pressKey(XK_space));
  EXPECT_TRUE(says(L("terminal.link.completed", "Evil Co"))) << process->output();
}

}  // namespace
}  // namespace kelvo::testing
