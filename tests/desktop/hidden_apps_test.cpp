#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "desktop/await_task.hpp"
#include "desktop/hidden_app_guard.hpp"
#include "desktop/hidden_apps_store.hpp"
#include "platform/settings_store.hpp"
#include "platform/sim/sim_press_targets.hpp"
#include "platform/sim/sim_workspace.hpp"
#include "protocol/agent_error.hpp"
#include "support/temp_dir.hpp"

namespace kelvo {
namespace {

using base::Point;
using base::Rect;
using platform::PressTarget;
using platform::RunningApplication;
using platform::SettingsValue;
using platform::WindowEntry;
using testing::awaitTask;

constexpr std::int32_t kOwnPid = 4242;

class HiddenAppsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    workspace_.setOwnPid(kOwnPid);
    workspace_.setApplications({
        {.pid = 10, .bundleId = "com.vault", .name = "Vault", .active = false},
        {.pid = 20, .bundleId = "org.editor", .name = "Editor", .active = false},
        {.pid = 30, .bundleId = std::nullopt, .name = "Nameless", .active = false},
    });
    awaitTask(io_, store_.add("com.vault"));
  }

  SettingsValue::Array stored() const { return defaults_.getArray(HiddenAppsStore::kKey).value(); }

  // The refusal a check ends with; nothing when it lets the action through.
  std::optional<AgentError> refusal(platform::Task<void> check) {
    try {
      awaitTask(io_, std::move(check));
      return std::nullopt;
    } catch (const AgentErrorException& e) {
      return e.error();
    }
  }

  static WindowEntry window(std::int32_t pid, Rect frame, int layer = 0) {
    WindowEntry entry;
    entry.id = static_cast<std::uint64_t>(pid) * 100 + static_cast<std::uint64_t>(layer) + 1;
    entry.pid = pid;
    entry.frame = frame;
    entry.layer = layer;
    return entry;
  }

  kelvo::testing::TempDir temp_{"kelvo-hidden-apps"};
  platform::SettingsStore defaults_{temp_.path() / "defaults.json"};
  boost::asio::io_context io_;
  HiddenAppsStore store_{defaults_, io_.get_executor()};
  platform::SimWorkspace workspace_;
  platform::SimPressTargets targets_{workspace_};
  KelvoWindows ownWindows_{targets_, workspace_};
  HiddenAppGuard guard_{store_, workspace_, ownWindows_};
};

TEST_F(HiddenAppsTest, StoredDuplicatesCountOnceAndWritesComeBackSorted) {
  defaults_.setArray(HiddenAppsStore::kKey, {"com.b", "com.a", "com.a"});
  EXPECT_EQ(awaitTask(io_, store_.count()), 2);
  EXPECT_EQ(awaitTask(io_, store_.bundleIds()), (std::set<std::string>{"com.a", "com.b"}));

  awaitTask(io_, store_.add("com.c"));
  EXPECT_EQ(stored(), (SettingsValue::Array{"com.a", "com.b", "com.c"}));
  awaitTask(io_, store_.remove("com.b"));
  EXPECT_EQ(stored(), (SettingsValue::Array{"com.a", "com.c"}));
  // Uppercase sorts before lowercase in plain character order.
  awaitTask(io_, store_.persist({"com.z", "Com.Y", "com.a"}));
  EXPECT_EQ(stored(), (SettingsValue::Array{"Com.Y", "com.a", "com.z"}));
}

TEST_F(HiddenAppsTest, MembershipIsExactAndAbsentIsNeverHidden) {
  EXPECT_TRUE(awaitTask(io_, store_.isHidden("com.vault")));
  EXPECT_FALSE(awaitTask(io_, store_.isHidden("com.Vault")));
  EXPECT_FALSE(awaitTask(io_, store_.isHidden(std::nullopt)));
  // Another writer (the diagnostics window) is seen at once: nothing is cached.
  defaults_.setArray(HiddenAppsStore::kKey, {"org.editor"});
  EXPECT_FALSE(awaitTask(io_, store_.isHidden("com.vault")));
  EXPECT_TRUE(awaitTask(io_, store_.isHidden("org.editor")));
}

TEST_F(HiddenAppsTest, UnreadableValueReadsEmptyAndTheNextChangeRepairsIt) {
  for (const SettingsValue& bad :
       {SettingsValue("com.vault"), SettingsValue(SettingsValue::Array{"com.vault", 7}),
        SettingsValue(true)}) {
    defaults_.set(HiddenAppsStore::kKey, bad);
    EXPECT_EQ(awaitTask(io_, store_.count()), 0);
    EXPECT_FALSE(awaitTask(io_, store_.isHidden("com.vault")));
  }
  awaitTask(io_, store_.add("com.x"));
  EXPECT_EQ(stored(), (SettingsValue::Array{"com.x"}));
}

TEST_F(HiddenAppsTest, PointIsJudgedByTheWindowThatTakesThePress) {
  const Rect vaultFrame{.x = 100, .y = 100, .width = 400, .height = 300};
  const Rect wholeScreen{.x = 0, .y = 0, .width = 1920, .height = 1080};
  struct Case {
    const char* name;
    std::vector<WindowEntry> windows;  // front to back
    Point point;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"inside the hidden window", {window(10, vaultFrame)}, {150, 150}, true},
      {"only the desktop under the point", {window(10, vaultFrame)}, {50, 50}, false},
      {"right edge is outside", {window(10, vaultFrame)}, {500, 150}, false},
      {"bottom edge is outside", {window(10, vaultFrame)}, {150, 400}, false},
      {"left and top edges are inside", {window(10, vaultFrame)}, {100, 100}, true},
      {"own overlay above layer 8 is looked through",
       {window(kOwnPid, wholeScreen, 1000), window(10, vaultFrame)},
       {150, 150},
       true},
      {"own panel at layer 8 decides (not hidden)",
       {window(kOwnPid, wholeScreen, 8), window(10, vaultFrame)},
       {150, 150},
       false},
      {"a visible window in front covers the hidden one",
       {window(20, {120, 120, 50, 50}), window(10, vaultFrame)},
       {130, 130},
       false},
      {"a window of unknown owner takes the press: it may be a hidden one's",
       {window(0, wholeScreen), window(10, vaultFrame)},
       {150, 150},
       true},
      {"an owner without identifier decides: allowed",
       {window(30, wholeScreen), window(10, vaultFrame)},
       {150, 150},
       false},
      {"an owner that is not running decides: allowed",
       {window(77, wholeScreen), window(10, vaultFrame)},
       {150, 150},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    workspace_.setWindows(c.windows);
    EXPECT_EQ(refusal(guard_.assertPointAllowed(c.point)),
              c.refused ? std::optional(AgentError::hiddenAppActive) : std::nullopt);
  }
}

// Where the display hands the press decides, not the frame lying in front: a window that lets
// presses through (a shaped clock, an empty input region) over the hidden one hides nothing, a
// window of another process inside the hidden application's is the hidden application's, a
// window whose owner the display cannot name is taken for a hidden one's while any is hidden, and
// this program's window is never a hidden application's, whoever its properties name.
TEST_F(HiddenAppsTest, TheWindowThatTakesThePressDecidesAndTheHoldCheckAgrees) {
  const Rect vaultFrame{.x = 100, .y = 100, .width = 400, .height = 300};
  const Rect clock{.x = 120, .y = 120, .width = 100, .height = 100};
  // An editor's clock lies in front of the vault.
  workspace_.setWindows(std::vector{window(20, clock), window(10, vaultFrame)});
  const Point onClock{150, 150};
  workspace_.setOwnWindow(900, true);
  struct Case {
    const char* name;
    std::optional<PressTarget> target;
    bool refused;
  };
  const Case cases[] = {
      {"the clock takes it", std::nullopt, false},
      {"the clock lets it through to the vault", PressTarget{11, 10, 11, 10}, true},
      {"another's window inside the vault", PressTarget{12, 77, 11, 10}, true},
      {"the vault's window inside another's", PressTarget{12, 10, 13, 77}, true},
      {"this program's window, named the vault's", PressTarget{900, 10, 900, 10}, false},
      {"a window whose owner the display cannot name", PressTarget{14, 0, 14, 0}, true},
      {"another's window inside one of an unnamed owner", PressTarget{12, 77, 15, 0}, true},
      {"the bare desktop", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    targets_.clearAreas();
    if (std::string_view(c.name) != "the clock takes it") targets_.pressesIn(clock, c.target);
    EXPECT_EQ(refusal(guard_.assertPointAllowed(onClock)),
              c.refused ? std::optional(AgentError::hiddenAppActive) : std::nullopt);
    EXPECT_EQ(guard_.reachesHidden(targets_.targetAt(onClock), guard_.hiddenProcessesNow()),
              c.refused);
  }
  EXPECT_EQ(guard_.hiddenProcessesNow(), (std::set<std::int32_t>{platform::kUnknownOwner, 10}));
  awaitTask(io_, store_.remove("com.vault"));
  EXPECT_TRUE(guard_.hiddenProcessesNow().empty());
  // With nothing hidden, or only this program, an owner the display cannot name hides nothing
  // either: the press guard and the capture agree.
  targets_.clearAreas();
  targets_.pressesIn(clock, PressTarget{14, 0, 14, 0});
  EXPECT_EQ(refusal(guard_.assertPointAllowed(onClock)), std::nullopt);
  awaitTask(io_, store_.add(std::string(platform::kOwnBundleId)));
  EXPECT_EQ(refusal(guard_.assertPointAllowed(onClock)), std::nullopt);
  EXPECT_FALSE(guard_.hiddenProcessesNow().contains(platform::kUnknownOwner));
}

TEST_F(HiddenAppsTest, WindowsOffScreenOrAnUnreadableListHideNothing) {
  auto minimised = window(10, {0, 0, 1920, 1080});
  minimised.onScreen = false;
  workspace_.setWindows(std::vector{minimised});
  EXPECT_EQ(refusal(guard_.assertPointAllowed({10, 10})), std::nullopt);
  workspace_.setWindows(std::nullopt);
  EXPECT_EQ(refusal(guard_.assertPointAllowed({10, 10})), std::nullopt);
}

TEST_F(HiddenAppsTest, KeyboardChecksTheFrontmostApplication) {
  EXPECT_EQ(refusal(guard_.assertFrontmostAllowed()), std::nullopt);  // none in front
  workspace_.activate(10);
  EXPECT_EQ(refusal(guard_.assertFrontmostAllowed()), AgentError::hiddenAppActive);
  workspace_.activate(30);  // no identifier
  EXPECT_EQ(refusal(guard_.assertFrontmostAllowed()), std::nullopt);
  workspace_.activate(20);
  EXPECT_EQ(refusal(guard_.assertFrontmostAllowed()), std::nullopt);

  EXPECT_EQ(refusal(guard_.assertBundleAllowed("com.vault")), AgentError::hiddenAppActive);
  EXPECT_EQ(refusal(guard_.assertBundleAllowed(std::nullopt)), std::nullopt);
}

}  // namespace
}  // namespace kelvo
