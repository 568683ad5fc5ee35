#include "service/heartbeat_builder.hpp"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include "platform/hop.hpp"
#include "platform/sim/sim_screens.hpp"
#include "platform/sim/sim_system_info.hpp"
#include "support/temp_dir.hpp"

namespace kelvo {
namespace {

namespace fs = std::filesystem;
using platform::ScreenInfo;
using platform::Task;

class HeartbeatBuilderTest : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, const std::string& text) {
    return temp_.write(name, text);
  }

  HeartbeatBuilder::Services services() {
    return {.bundle = bundle_, .system = system_, .screens = screens_, .mirror = mirror_};
  }

  // Runs current() to its end on an io_context that plays the heartbeat's executor.
  static HeartbeatReport build(const HeartbeatBuilder& builder) {
    boost::asio::io_context io;
    std::optional<HeartbeatReport> report;
    boost::asio::co_spawn(io, builder.current(),
                          [&](std::exception_ptr error, HeartbeatReport built) {
                            if (error) std::rethrow_exception(error);
                            report = std::move(built);
                          });
    io.run();
    if (!report) throw std::runtime_error("current() did not finish");
    return *report;
  }

  kelvo::testing::TempDir temp_{"kelvo-heartbeat"};
  const fs::path& root_ = temp_.path();
  platform::BundleInfo bundle_{fs::path("/nonexistent/KelvoAgent.info.json")};
  platform::SimSystemInfo system_;
  platform::SimScreens screens_;
  std::shared_ptr<LockedBox<StateMirror>> mirror_ =
      std::make_shared<LockedBox<StateMirror>>(StateMirror{});
};

TEST_F(HeartbeatBuilderTest, ReportCarriesEveryFactInItsWireForm) {
  const platform::BundleInfo bundle(
      write("info.json", R"({"CFBundleShortVersionString": "2.4.1"})"));
  system_.setComputerName("Studio");
  system_.setOsVersion(platform::OsVersion{14, 5, 0});
  system_.setHomeVolumeAvailableBytes(std::uint64_t{125896228864});  // 117.25 GiB
  system_.setResidentMemoryBytes((std::uint64_t{5} << 20) + 1000);   // 5 MiB and a bit
  mirror_->set({.paused = true,
                .availability = "screen_locked",
                .grantedScopes = {{"b", {AgentScope::screen}}, {"a", {}}}});
  screens_.setScreens({{.width = 1440.9, .height = 900.2, .scaleFactor = 2, .displayId = 7},
                       {.x = 1440, .width = 800, .height = 600, .displayId = 8}});

  HeartbeatBuilder builder(
      {.bundle = bundle,
       .system = system_,
       .screens = screens_,
       .mirror = mirror_,
       .permissions = [] { return Permissions{.accessibility = true, .screenRecording = false}; },
       .recordingMode = [] { return RecordingEnum::share; }});
  builder.setMode(AgentMode::cloud);
  builder.setHiddenApps([]() -> Task<std::int64_t> { co_return 3; });
  builder.refreshDisplay();

  const auto expected = boost::json::parse(R"({
      "appVersion": "2.4.1", "computerName": "Studio", "macosVersion": "14.5.0", "mode": "cloud",
      "permissions": {"screenRecording": false, "accessibility": true},
      "paused": true, "availability": "screen_locked", "hiddenAppCount": 3,
      "display": {"widthPoints": 1440, "heightPoints": 900, "scaleFactor": 2.0, "displayId": 7},
      "diskFreeGb": 117.25, "memUsedMb": 5, "grantedConnectionIds": ["a", "b"],
      "recording": "share", "features": ["connection_names", "agents"]})");
  EXPECT_EQ(boost::json::value(build(builder).params()), expected);
}

TEST_F(HeartbeatBuilderTest, EveryUnknownFactTakesItsFallbackAndAllFourteenKeysStay) {
  system_.setComputerName(std::nullopt);
  system_.setOsVersion(std::nullopt);
  system_.setHomeVolumeAvailableBytes(std::nullopt);
  system_.setResidentMemoryBytes(std::nullopt);
  screens_.setScreens({});
  HeartbeatBuilder builder(services());
  builder.refreshDisplay();

  const boost::json::object params = build(builder).params();
  const auto expected = boost::json::parse(R"({
      "appVersion": "0.0.0", "computerName": "Computer", "macosVersion": "0.0.0", "mode": "connected",
      "permissions": {"screenRecording": false, "accessibility": false},
      "paused": false, "availability": "ready", "hiddenAppCount": 0, "display": null,
      "diskFreeGb": 0.0, "memUsedMb": 0, "grantedConnectionIds": [],
      "recording": "off", "features": ["connection_names", "agents"]})");
  EXPECT_EQ(boost::json::value(params), expected);
  EXPECT_EQ(params.size(), 14u);
}

TEST_F(HeartbeatBuilderTest, DisplaySnapshotFollowsTheFirstScreenAndClearsWithoutOne) {
  HeartbeatBuilder builder(services());
  EXPECT_EQ(build(builder).display, std::nullopt);  // before the first refresh

  builder.refreshDisplay();
  EXPECT_EQ(build(builder).display,
            (HeartbeatDisplay{
                .displayID = 1, .heightPoints = 1080, .scaleFactor = 1, .widthPoints = 1920}));

  // Huge or broken sizes saturate instead of overflowing the conversion.
  screens_.setScreens(
      {{.width = 1e300, .height = std::nan(""), .scaleFactor = 1, .displayId = 4294967295u}});
  builder.refreshDisplay();
  EXPECT_EQ(builder.displayBox().value(),
            (HeartbeatDisplay{.displayID = 4294967295,
                              .heightPoints = 0,
                              .scaleFactor = 1,
                              .widthPoints = std::numeric_limits<std::int64_t>::max()}));

  screens_.setScreens({});
  builder.refreshDisplay();
  EXPECT_EQ(build(builder).display, std::nullopt);
}

TEST_F(HeartbeatBuilderTest, ComputerNameIsCleanedTrimmedAndCut) {
  std::string longName;
  for (int i = 0; i < 200; ++i) longName += "e\xCC\x81";  // "e" + combining acute: one character
  std::string first128;
  for (int i = 0; i < 128; ++i) first128 += "e\xCC\x81";
  const std::string coder = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB";  // woman + ZWJ + laptop

  struct Case {
    std::optional<std::string> raw;
    std::string sent;
  };
  const Case cases[] = {
      {std::nullopt, "Computer"},
      {"", "Computer"},
      {"  \n\t \r\n ", "Computer"},
      {"\x01\x02\x7F", "Computer"},
      {"  Anna's Mac \n", "Anna's Mac"},
      {"Anna\x07's\nMac", "Anna'sMac"},                // controls removed, the parts join
      {"Work\xC2\x85Station\xC2\x9B", "WorkStation"},  // C1 controls too
      {"\xE2\x80\x83Wide\xE2\x80\x83", "Wide"},        // em spaces trimmed
      {coder + " Dev", coder + " Dev"},                // a joiner is not a control character
      {"Bad\xFF"
       "Byte",
       "Bad\xEF\xBF\xBD"
       "Byte"},  // not UTF-8: replaced, so the frame is text
      {longName, first128},
      {" \n" + longName, first128},
  };
  HeartbeatBuilder builder(services());
  for (const auto& c : cases) {
    system_.setComputerName(c.raw);
    EXPECT_EQ(builder.computerName(), c.sent) << c.raw.value_or("(none)");
    EXPECT_TRUE(heartbeatFrame(build(builder))) << c.raw.value_or("(none)");
  }
}

TEST_F(HeartbeatBuilderTest, ConfiguredModeIsCloudOnlyForTheExactText) {
  platform::SettingsStore settings(root_ / "defaults.json");
  EXPECT_EQ(HeartbeatBuilder::configuredMode(settings), AgentMode::connected);  // missing
  struct Case {
    platform::SettingsValue stored;
    AgentMode mode;
  };
  const Case cases[] = {
      {"cloud", AgentMode::cloud},  {"Cloud", AgentMode::connected},
      {"vm", AgentMode::connected}, {" cloud", AgentMode::connected},
      {"", AgentMode::connected},   {std::int64_t{1}, AgentMode::connected},
      {true, AgentMode::connected},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(settings.set("KelvoMode", c.stored));
    EXPECT_EQ(HeartbeatBuilder::configuredMode(settings), c.mode);
  }
}

TEST_F(HeartbeatBuilderTest, HiddenAppCountIsAwaitedOnTheStoresExecutor) {
  boost::asio::thread_pool store(1);
  bool ranOnStore = false;
  HeartbeatBuilder builder(services());
  EXPECT_EQ(build(builder).hiddenAppCount, 0);  // no store registered yet

  builder.setHiddenApps([&]() -> Task<std::int64_t> {
    co_return co_await platform::runOn(store.get_executor(), [&]() -> Task<std::int64_t> {
      ranOnStore = store.get_executor().running_in_this_thread();
      co_return 12;
    });
  });
  EXPECT_EQ(build(builder).hiddenAppCount, 12);
  EXPECT_TRUE(ranOnStore);

  // A store that fails to answer costs the count, not the report.
  builder.setHiddenApps([]() -> Task<std::int64_t> {
    throw std::runtime_error("store gone");
    co_return 1;
  });
  EXPECT_EQ(build(builder).hiddenAppCount, 0);
  store.join();
}

}  // namespace
}  // namespace kelvo
