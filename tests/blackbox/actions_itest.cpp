// "actions.perform" sent to the running program on the simulated desktop: a click on a submit
// button waits for the owner's answer on the control pipe, then the click, the typing and the
// wait run; a denied click ends the request; an expected application that is not in front
// refuses the list.
#include <boost/json/serialize.hpp>

#include "base/base64.hpp"
#include "blackbox_support.hpp"
#include "platform/localization.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;
using boost::json::object;

// Waits for `text` in the program's output, for at most 20 s.
bool waitForOutput(AgentProcess& process, const std::string& text, std::size_t count = 1) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  for (;;) {
    const std::string output = process.output();
    std::size_t found = 0;
    for (auto at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) {
      ++found;
    }
    if (found >= count) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
}

// Settings with one granted connection "conn_1" that may look and act, under the default policy.
std::string oneConnection() {
  return R"({"kelvo.connections": )" + dataValue(R"([{"id": "conn_1", "platformName": "Agents Inc",
                        "scopes": ["screen", "input"], "policy": {}}])") +
         "}";
}

TEST_F(BlackBoxTest, ActionsWaitForTheOwnersAnswer) {
  scenario(linkedScenario("machine-token-1", R"(
      "apps": [{"pid": 4242, "bundleId": "com.example.Mail", "name": "Mail", "active": true}],
      "windows": [{"pid": 4242, "title": "Mail", "width": 800, "height": 600}],
      "accessibility": {"applications": [{"pid": 4242, "focusedWindow": 0, "element": {
        "attributes": {"AXRole": "AXApplication"},
        "children": [{"attributes": {"AXRole": "AXWindow", "AXTitle": "Mail"},
                      "frame": [0, 0, 800, 600],
                      "children": [{"attributes": {"AXRole": "AXButton", "AXTitle": "Send"},
                                    "frame": [10, 10, 80, 24]}]}]}}]})"));
  settings(oneConnection());
  launch();
  auto connection = service.waitForConnection(0, 20s);
  ASSERT_TRUE(connection) << process->output();

  const std::string title = "Press this button?";
  connection->sendText(R"({"id": "1", "method": "actions.perform", "connectionId": "conn_1",
      "params": {"actions": [{"type": "click", "x": 50, "y": 22},
                             {"type": "type", "text": "hello"},
                             {"type": "wait", "ms": 10}]}})");
  ASSERT_TRUE(waitForOutput(*process, "panel shown: " + title)) << process->output();
  control("confirm allow");
  auto reply = waitForObject(*connection, [](const object& frame) {
    return frame.contains("id") && frame.at("id") == "1";
  });
  ASSERT_TRUE(reply) << process->output();
  EXPECT_EQ(boost::json::serialize(*reply), R"({"id":"1","result":{"ok":true}})");

  connection->sendText(R"({"id": "2", "method": "actions.perform", "connectionId": "conn_1",
      "params": {"actions": [{"type": "click", "x": 50, "y": 22}]}})");
  ASSERT_TRUE(waitForOutput(*process, "panel shown: " + title, 2)) << process->output();
  control("confirm deny");
  auto denied = waitForObject(*connection, [](const object& frame) {
    return frame.contains("id") && frame.at("id") == "2";
  });
  ASSERT_TRUE(denied);
  EXPECT_EQ(boost::json::serialize(denied->at("error")),
            R"({"code":"denied_by_user","message":"The user denied the action"})");
  EXPECT_TRUE(says(L("terminal.answered", title, L("confirm.allow")))) << process->output();
  EXPECT_TRUE(says(L("terminal.answered", title, L("confirm.deny")))) << process->output();
}

TEST_F(BlackBoxTest, ActionsForAnApplicationThatIsNotInFrontAreRefused) {
  scenario(linkedScenario("machine-token-1", R"(
      "apps": [{"pid": 4242, "bundleId": "com.example.Mail", "name": "Mail", "active": true},
               {"pid": 4343, "bundleId": "org.example.Editor", "name": "Editor"}],
      "windows": [{"pid": 4242, "title": "Mail", "width": 800, "height": 600},
                  {"pid": 4343, "title": "Editor", "width": 800, "height": 600}])"));
  settings(R"({"KelvoMode": "cloud"})");
  launch();
  auto connection = service.waitForConnection(0, 20s);
  ASSERT_TRUE(connection) << process->output();

  // The first action waits two seconds for the editor, which never comes to the front.
  const auto sent = std::chrono::steady_clock::now();
  auto reply = request(*connection, R"({"id": "1", "method": "actions.perform",
      "params": {"expectBundleId": "org.example.editor",
                 "actions": [{"type": "move", "x": 10, "y": 10}]}})",
                       "1");
  ASSERT_TRUE(reply) << process->output();
  EXPECT_GE(std::chrono::steady_clock::now() - sent, 2s);
  EXPECT_EQ(
      boost::json::serialize(reply->at("error")),
      R"({"code":"app_not_frontmost","message":"Mail is in front, but org.example.editor was expected. The action was not performed.","details":{"actual":"com.example.Mail","actualName":"Mail","expected":"org.example.editor","failedIndex":"0"}})");

  // In front, ignoring letter case: the list runs.
  auto ran = request(*connection, R"({"id": "2", "method": "actions.perform",
      "params": {"expectBundleId": "COM.EXAMPLE.MAIL",
                 "actions": [{"type": "move", "x": 10, "y": 10}]}})",
                     "2");
  ASSERT_TRUE(ran) << process->output();
  EXPECT_EQ(boost::json::serialize(*ran), R"({"id":"2","result":{"ok":true}})");
}

// Control is the key behind both "cmd" and "ctrl" here: the "ctrl" form of a shortcut asks the
// owner just as the "cmd" form does.
TEST_F(BlackBoxTest, AControlChordAsksAboutTheShortcut) {
  scenario(linkedScenario("machine-token-1", R"(
      "apps": [{"pid": 4242, "bundleId": "com.example.Mail", "name": "Mail", "active": true}],
      "windows": [{"pid": 4242, "title": "Mail", "width": 800, "height": 600}])"));
  settings(oneConnection());
  launch();
  auto connection = service.waitForConnection(0, 20s);
  ASSERT_TRUE(connection) << process->output();

  const std::pair<const char*, std::string> chords[] = {
      {R"(["ctrl", "s"])", L("confirm.title.keyShortcut", L("shortcut.save"))},
      {R"(["ctrl", "return"])", L("confirm.title.keyShortcut", L("shortcut.send"))},
  };
  int id = 0;
  for (const auto& [keys, title] : chords) {
    SCOPED_TRACE(keys);
    const std::string sent = std::to_string(++id);
    connection->sendText(R"({"id": ")" + sent + R"(", "method": "actions.perform",
        "connectionId": "conn_1", "params": {"actions": [{"type": "key", "keys": )" +
                         keys + "}]}}");
    ASSERT_TRUE(waitForOutput(*process, "panel shown: " + title)) << process->output();
    control("confirm deny");
    auto denied = waitForObject(*connection, [&sent](const object& frame) {
      return frame.contains("id") && frame.at("id").is_string() &&
             frame.at("id").get_string() == sent;
    });
    ASSERT_TRUE(denied) << process->output();
    EXPECT_EQ(denied->at("error").at("code"), "denied_by_user");
  }
}

}  // namespace
}  // namespace kelvo::testing
