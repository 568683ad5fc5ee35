#include "protocol/heartbeat.hpp"

#include <cmath>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "protocol/heartbeat_report.hpp"
#include "protocol/json_value.hpp"
#include "protocol/model_checks.hpp"

namespace kelvo {
namespace {

using namespace testing::models;

const Keys kReportKeys{"appVersion",  "computerName", "macosVersion", "mode",
                       "permissions", "paused",       "availability", "hiddenAppCount",
                       "display",     "diskFreeGb",   "memUsedMb",    "grantedConnectionIds",
                       "recording",   "features"};

HeartbeatReport report() {
  return {.appVersion = "1.4.0",
          .computerName = "Workstation",
          .macosVersion = "6.1.0",
          .mode = "connected",
          .permissions = {true, false},
          .paused = false,
          .availability = Availability::screenLocked,
          .hiddenAppCount = 2,
          .display = std::nullopt,
          .diskFreeGb = 120.25,
          .memUsedMb = 84,
          .grantedConnectionIds = {"c1", "c2"},
          .recording = RecordingEnum::off};
}

boost::json::value paramsOf(const std::optional<std::string>& frame) {
  EXPECT_TRUE(frame);
  if (!frame) return nullptr;
  auto value = json::parse(*frame);
  EXPECT_TRUE(value && value->is_object());
  EXPECT_EQ(keysOf(*frame), (Keys{"method", "params"}));  // never an "id"
  EXPECT_EQ(value->at("method"), "heartbeat");
  return value->at("params");
}

TEST(HeartbeatTest, Vocabularies) {
  testing::expectVocabulary<MachineKind>(3, "cloud", "vm");
  testing::expectVocabulary<RecordingEnum>(3, "local", "share");
}

TEST(HeartbeatTest, ModelReadsWithoutItsOptionalKeys) {
  const char* minimal =
      R"({"appVersion": "1.0", "availability": "ready", "hiddenAppCount": 0,)"
      R"( "macosVersion": "6.1.0", "mode": "cloud", "paused": true,)"
      R"( "permissions": {"accessibility": true, "screenRecording": true}, "display": null})";
  const Heartbeat heartbeat = decode<Heartbeat>(minimal);
  EXPECT_EQ(heartbeat.mode, MachineKind::cloud);
  EXPECT_FALSE(heartbeat.display || heartbeat.computerName || heartbeat.cpu ||
               heartbeat.diskFreeGB || heartbeat.features || heartbeat.grantedConnectionIDS ||
               heartbeat.memUsedMB || heartbeat.os || heartbeat.recording);
  // Null reads as no display, which is left out when written back.
  EXPECT_EQ(keysOf(jsonData(heartbeat)).count("display"), 0U);

  expectRoundTrip(json::with(
      heartbeat, json::set(&Heartbeat::computerName, "Box"), json::set(&Heartbeat::cpu, 0.5),
      json::set(&Heartbeat::diskFreeGB, 10.0),
      json::set(&Heartbeat::display, HeartbeatDisplay{1, 900, 1.25, 1440}),
      json::set(&Heartbeat::features, std::vector<std::string>{"agents"}),
      json::set(&Heartbeat::grantedConnectionIDS, std::vector<std::string>{}),
      json::set(&Heartbeat::memUsedMB, 300), json::set(&Heartbeat::os, MachineOS::linux_),
      json::set(&Heartbeat::recording, RecordingEnum::share)));

  struct Case {
    std::string_view replace;
    std::string_view with;
    Kind kind;
    std::string_view path;
  };
  const Case cases[] = {
      {R"("hiddenAppCount": 0,)", "", Kind::keyNotFound, "hiddenAppCount"},
      {R"("mode": "cloud")", R"("mode": "Cloud")", Kind::dataCorrupted, "mode"},
      {R"("paused": true)", R"("paused": true, "recording": "none")", Kind::dataCorrupted,
       "recording"},
      {R"("paused": true)", R"("paused": 1)", Kind::typeMismatch, "paused"},
      {R"("display": null)",
       R"("display": {"displayId": 1, "heightPoints": 1, "scaleFactor": 1, "widthPoints": 100.5})",
       Kind::dataCorrupted, "display.widthPoints"},
      {R"("display": null)", R"("display": null, "os": "darwin")", Kind::dataCorrupted, "os"},
  };
  for (const Case& c : cases) {
    std::string text = minimal;
    text.replace(text.find(c.replace), c.replace.size(), c.with);
    expectReadFailure<Heartbeat>(text, c.kind, c.path);
  }
  EXPECT_EQ(decode<HeartbeatDisplay>(
                R"({"displayId": 1, "heightPoints": 1, "scaleFactor": 2, "widthPoints": 1})")
                .scaleFactor,
            2.0);
}

TEST(HeartbeatTest, ReportHasExactlyFourteenKeysAndNullDisplayWhenUnknown) {
  const boost::json::value params = paramsOf(heartbeatFrame(report()));
  ASSERT_TRUE(params.is_object());
  EXPECT_EQ(params.get_object().size(), 14U);
  EXPECT_EQ(keysOf(json::serialize(params)), kReportKeys);
  EXPECT_TRUE(params.at("display").is_null());
  EXPECT_EQ(params.at("availability"), "screen_locked");
  EXPECT_EQ(params.at("features"), (boost::json::array{"connection_names", "agents"}));
  EXPECT_EQ(params.at("permissions"),
            (boost::json::object{{"accessibility", true}, {"screenRecording", false}}));
  EXPECT_EQ(params.at("grantedConnectionIds"), (boost::json::array{"c1", "c2"}));

  // What is sent satisfies the strict model.
  const Heartbeat model = json::fromJson<Heartbeat>(params);
  EXPECT_EQ(model.availability, Availability::screenLocked);
  EXPECT_EQ(model.mode, MachineKind::connected);
  EXPECT_EQ(model.recording, RecordingEnum::off);
  EXPECT_EQ(model.diskFreeGB, 120.25);
  EXPECT_EQ(model.os, std::nullopt);
  EXPECT_EQ(model.cpu, std::nullopt);
}

TEST(HeartbeatTest, ReportWithADisplay) {
  HeartbeatReport withDisplay = report();
  withDisplay.display = HeartbeatDisplay{69733378, 1080, 1.0, 1920};
  withDisplay.grantedConnectionIds.clear();
  const boost::json::value params = paramsOf(heartbeatFrame(withDisplay));
  EXPECT_EQ(json::fromJson<HeartbeatDisplay>(params.at("display")), withDisplay.display);
  EXPECT_EQ(params.at("grantedConnectionIds"), boost::json::array{});
  EXPECT_EQ(params.get_object().size(), 14U);
}

TEST(HeartbeatTest, ValuesThatCannotBeWrittenTakeTheirFallbacks) {
  HeartbeatReport odd = report();
  odd.diskFreeGb = std::nan("");
  odd.display = HeartbeatDisplay{1, 1, INFINITY, 1};
  const boost::json::value params = paramsOf(heartbeatFrame(odd));
  EXPECT_EQ(json::numberValue(params.at("diskFreeGb")), 0.0);
  EXPECT_TRUE(params.at("display").is_null());
  EXPECT_EQ(params.get_object().size(), 14U);

  // Text that is not UTF-8 has no fallback: no frame rather than a broken one.
  HeartbeatReport badName = report();
  badName.computerName = "Box\xff";
  EXPECT_EQ(heartbeatFrame(badName), std::nullopt);
}

}  // namespace
}  // namespace kelvo
