// The running program, started as a user would start it, against a fake service.
#include <filesystem>

#include <boost/json/serialize.hpp>
#include <signal.h>

#include "blackbox_support.hpp"
#include "platform/localization.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;
using boost::json::object;

bool isHeartbeat(const object& frame) {
  const auto* method = frame.if_contains("method");
  return method && *method == "heartbeat";
}

bool isEvent(const object& frame, const char* name) {
  const auto* event = frame.if_contains("event");
  return event && *event == name;
}

std::string errorCode(const std::optional<object>& reply) {
  if (!reply || !reply->contains("error")) return "(no error)";
  return std::string(reply->at("error").at("code").as_string());
}

TEST_F(BlackBoxTest, WithoutATokenItStartsButNeverConnects) {
  // The link address only shows that the start sequence ran; its resolve call comes after the
  // point where a stored token would have been used.
  launch({"kelvo://link?token=ready"});
  ASSERT_TRUE(service.waitForHttpRequest(0, 20s)) << process->output();
  EXPECT_FALSE(service.waitForUpgrade(0, 500ms));
}

TEST_F(BlackBoxTest, WithATokenItConnectsWithItsHeadersAndReportsAtOnce) {
  scenario(linkedScenario("secret-42"));
  const auto started = std::chrono::steady_clock::now();
  launch();
  auto upgrade = service.waitForUpgrade(0, 20s);
  ASSERT_TRUE(upgrade) << process->output();
  EXPECT_EQ(upgrade->target, "/machines/connect");
  EXPECT_EQ(upgrade->header("authorization"), "Bearer secret-42");
  EXPECT_FALSE(upgrade->header("x-kelvo-app-version").empty());
  auto connection = service.waitForConnection(0);
  ASSERT_TRUE(connection);
  auto first = connection->waitForFrame(0, 10s);
  ASSERT_TRUE(first);
  const auto frames = objects(*connection);
  ASSERT_FALSE(frames.empty());
  EXPECT_TRUE(isHeartbeat(frames.front())) << first->payload;
  // Long before the next one would be due (15 s).
  EXPECT_LT(std::chrono::steady_clock::now() - started, 14s);
  const auto& report = frames.front().at("params").as_object();
  EXPECT_EQ(report.size(), 14u) << boost::json::serialize(report);
  EXPECT_EQ(report.at("paused"), false);
}

TEST_F(BlackBoxTest, PreflightOrderInBothModes) {
  struct Case {
    const char* mode;
    const char* pausedScreenshot;  // an ungranted screenshot while paused
  };
  for (const Case& c : {Case{"connected", "scope_denied"}, Case{"cloud", "machine_paused"}}) {
    SCOPED_TRACE(c.mode);
    FakeService fresh;
    dir.write("info.json", R"({"KelvoGatewayURL": ")" + fresh.baseUrl() + R"("})");
    scenario(linkedScenario());
    settings(std::string(R"({"KelvoMode": ")") + c.mode + R"("})");
    launch();
    auto connection = fresh.waitForConnection(0, 20s);
    ASSERT_TRUE(connection) << process->output();
    ASSERT_TRUE(waitForObject(*connection, isHeartbeat));

    control("hotkey");
    ASSERT_TRUE(waitForObject(*connection, [](const object& f) { return isEvent(f, "paused"); }));
    EXPECT_EQ(errorCode(request(
                  *connection,
                  R"({"id":"s","method":"screenshot","connectionId":"nobody","params":{}})", "s")),
              c.pausedScreenshot);
    EXPECT_EQ(errorCode(request(*connection, R"({"id":"u","method":"no.such.method"})", "u")),
              "machine_paused");
    // What the service says about the link itself passes every check.
    for (const char* frame :
         {R"({"id":"r","method":"connection.revoke","params":{"connectionId":"nobody"}})",
          R"({"id":"n","method":"connections.names","params":{"connections":[]}})",
          R"({"id":"a","method":"agents.update","params":{"agents":[]}})"}) {
      const std::string id(1, frame[7]);
      auto reply = request(*connection, frame, id);
      ASSERT_TRUE(reply) << frame;
      EXPECT_FALSE(reply->contains("error")) << boost::json::serialize(*reply);
    }
    process->signal(SIGTERM);
    EXPECT_EQ(process->wait(10s), 0);
  }
}

TEST_F(BlackBoxTest, MissingPermissionNamesIt) {
  scenario(linkedScenario("machine-token-1",
                          R"("permissions": {"accessibility": true, "screenRecording": false})"));
  settings(R"({"KelvoMode": "cloud"})");
  launch();
  auto connection = service.waitForConnection(0, 20s);
  ASSERT_TRUE(connection) << process->output();
  auto reply = request(*connection, R"({"id":"1","method":"screenshot","params":{}})", "1");
  ASSERT_TRUE(reply);
  EXPECT_EQ(errorCode(reply), "permission_missing");
  EXPECT_EQ(reply->at("error").at("details"), (object{{"permission", "screenRecording"}}));
}

TEST_F(BlackBoxTest, ScreenshotOfTheSimulatedScreen) {
  scenario(linkedScenario("machine-token-1",
                          R"("screens": [{"width": 800, "height": 600, "displayId": 3}])"));
  settings(R"({"KelvoMode": "cloud"})");
  launch();
  auto connection = service.waitForConnection(0, 20s);
  ASSERT_TRUE(connection) << process->output();
  auto reply =
      request(*connection,
              R"({"id":"1","method":"screenshot","params":{"format":"png","maxWidth":400}})", "1");
  ASSERT_TRUE(reply && reply->contains("result")) << (reply ? boost::json::serialize(*reply) : "");
  const auto& result = reply->at("result").as_object();
  EXPECT_EQ(result.at("mime"), "image/png");
  EXPECT_EQ(result.at("imageWidth"), 400);
  EXPECT_EQ(result.at("imageHeight"), 300);
  EXPECT_EQ(result.at("widthPoints"), 800);
  EXPECT_TRUE(result.at("data").as_string().starts_with("iVBORw0KGgo"));  // PNG signature
  auto display = request(*connection, R"({"id":"2","method":"display.info"})", "2");
  ASSERT_TRUE(display && display->contains("result"));
  EXPECT_EQ(display->at("result").at("displayId"), 3);
}

TEST_F(BlackBoxTest, LinkAddressesBeforeStartWaitAndTheLastWinsLaterOnesAreHandedOver) {
  launch({"kelvo://link?token=first", "kelvo://link?token=second"});
  auto resolve = service.waitForHttpRequest(0, 20s);
  ASSERT_TRUE(resolve) << process->output();
  EXPECT_EQ(resolve->target, "/machines/link/resolve");
  EXPECT_NE(resolve->body.find(R"("token":"second")"), std::string::npos) << resolve->body;
  EXPECT_FALSE(service.waitForHttpRequest(1, 300ms));

  // A second start hands its address to the running program and ends.
  auto second = launchAnother({"kelvo://link?token=third"});
  EXPECT_EQ(second->wait(10s), 0) << second->output();
  auto handed = service.waitForHttpRequest(1, 10s);
  ASSERT_TRUE(handed);
  EXPECT_NE(handed->body.find(R"("token":"third")"), std::string::npos) << handed->body;
}

// A hand edit that broke the settings file: the program starts without it, and says once, on
// the terminal and in the activity log, where the file was kept.
TEST_F(BlackBoxTest, AnUnreadableSettingsFileIsKeptAsideAndTheOwnerToldWhere) {
  const std::string broken = R"({"kelvo.showAgentCursor": false,})";
  settings(broken);
  launch();
  std::filesystem::path kept;
  ASSERT_TRUE(waitFor(
      [&] {
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
          if (entry.path().filename().string().starts_with("settings.json.unreadable-")) {
            kept = entry.path();
          }
        }
        return !kept.empty();
      },
      20s))
      << process->output();
  EXPECT_EQ(fileText(kept), broken);
  const std::string told = L("settings.unreadable", kept.string());
  ASSERT_TRUE(says(told)) << process->output();
  process->signal(SIGTERM);
  ASSERT_EQ(process->wait(25s), 0) << process->output();
  const std::string output = process->output();
  EXPECT_EQ(output.find(told), output.rfind(told)) << "said more than once";
  const auto activity = storedList("kelvo.activity");
  ASSERT_TRUE(activity) << process->output();
  EXPECT_NE(
      boost::json::serialize(*activity).find(boost::json::serialize(boost::json::value(told))),
      std::string::npos)
      << boost::json::serialize(*activity);
}

TEST_F(BlackBoxTest, TerminationSignalEndsItPromptly) {
  scenario(linkedScenario());
  launch();
  ASSERT_TRUE(service.waitForConnection(0, 20s)) << process->output();
  process->signal(SIGTERM);
  EXPECT_EQ(process->wait(25s), 0) << process->output();
}

}  // namespace
}  // namespace kelvo::testing
