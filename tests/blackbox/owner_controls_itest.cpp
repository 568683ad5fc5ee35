// The owner's everyday controls in the running program, pressed through the control pipe: the
// tray panel's pause reaches the service, a disconnect leaves the settings file, and the
// recording choices are written.
#include "blackbox_support.hpp"
#include "platform/base64.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;
using boost::json::object;

TEST_F(BlackBoxTest, TrayPauseDisconnectAndRecordingChoicesAsTheOwnerMakesThem) {
  scenario(linkedScenario());
  settings(R"({"kelvo.connections": )" +
           dataValue(R"([{"id": "conn_1", "platformName": "Acme", "scopes": ["screen"],
                          "policy": {}}])") +
           "}");
  launch();
  auto connection = service.waitForConnection(0, 20s);
  ASSERT_TRUE(connection) << process->output();
  ASSERT_TRUE(waitForObject(*connection, [](const object& f) { return f.contains("method"); }));

  control("panel open");
  control("panel action");
  auto paused = waitForObject(*connection, [](const object& f) { return f.contains("event"); });
  ASSERT_TRUE(paused) << process->output();
  EXPECT_EQ(*paused, (object{{"event", "paused"}, {"data", object{}}}));
  control("panel action");
  EXPECT_TRUE(waitForObject(*connection, [](const object& f) {
    return f.contains("event") && f.at("event") == "resumed";
  }));

  control("main disconnect conn_1");
  EXPECT_TRUE(waitFor(
      [&] {
        auto list = storedList("kelvo.connections");
        return list && list->is_array() && list->as_array().empty();
      },
      20s));

  control("main recording local");
  EXPECT_TRUE(waitFor(
      [&] { return storedValue("kelvo.recording.mode") == boost::json::value("local"); }, 20s));
  // The retention picker shows once recording is on.
  control("main retention 30");
  EXPECT_TRUE(waitFor(
      [&] {
        auto days = storedValue("kelvo.recording.retentionDays");
        return days && days->is_int64() && days->as_int64() == 30;
      },
      20s));
}

}  // namespace
}  // namespace kelvo::testing
