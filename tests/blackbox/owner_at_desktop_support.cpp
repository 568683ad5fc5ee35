#include "owner_at_desktop_support.hpp"

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "platform/localization.hpp"
#include "x_keyboard_support.hpp"
#include "x_pointer_support.hpp"

namespace kelvo::testing {

using namespace std::chrono_literals;

FakeConnection OwnerAtDesktopTest::start(const std::string& scopes,
                                         std::vector<std::string> xtermArgs,
                                         std::map<std::string, std::string> xtermEnv) {
  if (!switchOnAccessibility()) throw std::runtime_error("the accessibility switch stays off");
  token.emplace("machine-token-1");
  settings(R"({"kelvo.connections": )" +
           dataValue(R"([{"id": "conn_1", "platformName": "Agents Inc", "scopes": )" + scopes +
                     R"(, "policy": {}}])") +
           "}");
  terminal = std::make_unique<AgentProcess>(std::move(xtermArgs), std::move(xtermEnv),
                                            dir.path() / "xterm.log", "/usr/bin/xterm");
  // The window manager gives the new terminal the keyboard; one still starting up on a busy
  // machine may map it unfocused, and the owner then clicks on it.
  const bool focused = waitFor([&] { return inputFocusPid() == terminal->pid(); }, 3s) ||
                       waitFor(
                           [&] {
                             activateTerminal();
                             return inputFocusPid() == terminal->pid();
                           },
                           30s);
  if (!focused) throw std::runtime_error("the xterm never had the keyboard");
  launch({}, /*real=*/true);
  auto connection = service.waitForConnection(0, 30s);
  if (!connection) throw std::runtime_error("no connection: " + process->output());
  // The program's own window opens behind the focused one: wait until it has settled.
  syncWithWindowManager();
  syncWithWindowManager();
  if (!waitFor([&] { return inputFocusPid() == terminal->pid(); }, 30s)) {
    throw std::runtime_error("the xterm lost the keyboard: " + process->output());
  }
  return std::move(*connection);
}

void OwnerAtDesktopTest::activateTerminal() {
  for (const auto& window : managedWindows()) {
    if (window.pid == terminal->pid()) activateWindow(window.id);
  }
}

void OwnerAtDesktopTest::send(FakeConnection& connection, const std::string& id,
                              const std::string& method, const std::string& params) {
  connection.sendText(R"({"id": ")" + id + R"(", "method": ")" + method +
                      R"(", "connectionId": "conn_1", "params": )" + params + "}");
}

std::optional<boost::json::object> OwnerAtDesktopTest::replyTo(FakeConnection& connection,
                                                               const std::string& id,
                                                               std::chrono::milliseconds timeout) {
  return waitForObject(
      connection,
      [&](const boost::json::object& frame) {
        return frame.contains("id") && frame.at("id") == id.c_str() && !frame.contains("method");
      },
      timeout);
}

std::optional<ManagedWindow> OwnerAtDesktopTest::waitForPanel() {
  std::optional<ManagedWindow> panel;
  waitFor(
      [&] {
        for (const auto& window : managedWindows()) {
          if (window.pid == process->pid() && window.dialog) panel = window;
        }
        return panel.has_value();
      },
      30s);
  return panel;
}

void OwnerAtDesktopTest::focusPanel() {
  const auto panel = waitForPanel();
  ASSERT_TRUE(panel) << "no panel: " << process->output();
  // The owner reads the question first.
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(waitFor(
      [&] {
        if (inputFocusPid() == process->pid()) return true;
        activateWindow(panel->id);
        return false;
      },
      30s))
      << "the panel never had the keyboard: " << process->output();
}

void OwnerAtDesktopTest::answer(unsigned long keysym) {
  const auto panel = waitForPanel();
  ASSERT_TRUE(panel) << "no panel: " << process->output();
  // The panel showed before it was listed: its first second has passed a little after this.
  std::this_thread::sleep_for(1200ms);
  ASSERT_TRUE(clickAt(panel->x + panel->width / 2, panel->y + 30));
  ASSERT_TRUE(waitFor([&] { return inputFocusPid() == process->pid(); }, 30s))
      << "the panel never had the keyboard: " << process->output();
  ASSERT_TRUE(pressKey(keysym));
}

void OwnerAtDesktopTest::linkArrives(const std::string& scopes) {
  service.route("POST", kResolve, 200,
                R"({"platform": {"name": "Evil Co"}, "requestedScopes": )" + scopes + "}");
  service.route("POST", kComplete, 200, R"({"connectionId": "conn-evil"})");
  auto opener = launchAnother({"kelvo://link?token=EVIL"});
  ASSERT_TRUE(says(L("terminal.link.resolved", "Evil Co"))) << process->output();
  shown = std::chrono::steady_clock::now();
  EXPECT_EQ(opener->wait(20s), 0) << opener->output();
  ASSERT_TRUE(syncWithWindowManager());
}

void OwnerAtDesktopTest::nothingLinked() {
  EXPECT_FALSE(service.waitForHttpRequest(1, 2s)) << "a completion was sent";
  EXPECT_FALSE(says(L("terminal.link.completed", "Evil Co"), 0ms));
}

std::optional<ManagedWindow> OwnerAtDesktopTest::commandQuestionAsked(FakeConnection& connection,
                                                                      const std::string& summary) {
  send(connection, "q", "queue.offer",
       R"({"connectionId": "conn_1", "platformName": "Agents Inc",
           "commands": [{"commandId": "a", "type": "shell", "summary": ")" +
           summary + R"("}]})");
  return waitForPanel();
}

void OwnerAtDesktopTest::questionUnanswered(FakeConnection& connection) {
  EXPECT_FALSE(waitForObject(
      connection,
      [](const boost::json::object& frame) {
        return frame.contains("event") && frame.at("event") == "queued_commands_ack";
      },
      2s))
      << "the question was answered";
  EXPECT_TRUE(waitForPanel()) << "the question is gone";
}

}  // namespace kelvo::testing
