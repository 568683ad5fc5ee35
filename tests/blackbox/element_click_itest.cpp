// A click on an element of a tree snapshot, through the running program on the real desktop: the
// GTK button read by "ui.tree" is pressed by "actions.perform", and the dialog it opens appears.
#include <algorithm>
#include <thread>

#include <boost/json/serialize.hpp>

#include "blackbox_support.hpp"
#include "real_desktop_support.hpp"
#include "support/fake_requests.hpp"
#include "x_windows_support.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;
using boost::json::object;

constexpr std::string_view kButtonTitle = "Message Dialog";

// The windows of `pid` the window manager lists.
std::size_t windowsOf(pid_t pid) {
  const auto pids = stackingPids();
  return static_cast<std::size_t>(std::count(pids.begin(), pids.end(), pid));
}

// The element of a "ui.tree" answer that is the button, with the snapshot's id; none while the
// tree does not hold it (yet).
std::optional<std::pair<std::string, std::string>> buttonIn(const std::optional<object>& reply) {
  if (!reply || !reply->contains("result")) return std::nullopt;
  const object& result = reply->at("result").as_object();
  for (const auto& value : result.at("elements").as_array()) {
    const object& element = value.as_object();
    const auto* title = element.if_contains("title");
    if (element.at("role") == "AXButton" && title != nullptr && title->is_string() &&
        title->as_string() == kButtonTitle && element.at("frame").at("w").to_number<double>() > 0) {
      return std::pair{std::string(result.at("snapshotId").as_string()),
                       std::string(element.at("id").as_string())};
    }
  }
  return std::nullopt;
}

TEST_F(BlackBoxTest, AClickOnATreeElementPressesTheGtkButton) {
  ASSERT_TRUE(switchOnAccessibility());
  KeychainToken token("element-token");
  settings(R"({"KelvoMode": "cloud"})");
  launch({}, /*real=*/true);
  auto connection = service.waitForConnection(0, 30s);
  ASSERT_TRUE(connection) << process->output();

  // Started after the program, whose own window must not be the one in front.
  AgentProcess demo({"--run=dialog"}, {}, dir.path() / "demo.log", "/usr/bin/gtk3-demo");
  ASSERT_TRUE(demo.started());
  ASSERT_TRUE(waitFor([&] { return inputFocusPid() == demo.pid(); }, 30s))
      << "the demo never had the focus";

  int sent = 0;
  std::size_t read = 0;
  auto ask = [&](const std::string& method, const std::string& params) {
    const std::string id = "r" + std::to_string(++sent);
    return askOnce(
        *connection, read,
        R"({"id": ")" + id + R"(", "method": ")" + method + R"(", "params": )" + params + "}", id,
        30s);
  };

  // The tree of the front application, once the demo is laid out in its place: the button's
  // frame must be where the window manager put the window.
  std::optional<std::pair<std::string, std::string>> button;
  ASSERT_TRUE(waitFor(
      [&] {
        syncWithWindowManager();
        button = buttonIn(ask("ui.tree", R"({"scope": "frontmost", "format": "json"})"));
        return button.has_value();
      },
      60s))
      << process->output();
  const std::size_t before = windowsOf(demo.pid());
  ASSERT_GE(before, 1U);

  const std::string actions = R"({"actions": [{"type": "click_element", "snapshotId": ")" +
                              button->first + R"(", "elementId": ")" + button->second + "\"}]}";
  auto reply = ask("actions.perform", actions);
  ASSERT_TRUE(reply) << process->output();
  EXPECT_EQ(boost::json::serialize(reply->at("result")), R"({"ok":true})")
      << boost::json::serialize(*reply);
  EXPECT_TRUE(waitFor([&] { return windowsOf(demo.pid()) > before; }, 30s))
      << "the button's dialog never opened";
}

}  // namespace
}  // namespace kelvo::testing
