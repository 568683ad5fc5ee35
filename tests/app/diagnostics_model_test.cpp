#include "app/diagnostics_model.hpp"

#include <gtest/gtest.h>

#include "app/agent_state_fixture.hpp"
#include "desktop/accessibility_tree.hpp"
#include "desktop/hidden_apps_store.hpp"
#include "platform/hop.hpp"
#include "platform/localization.hpp"
#include "platform/sim/sim_applications.hpp"
#include "platform/sim/sim_workspace.hpp"
#include "protocol/agent_error.hpp"

namespace kelvo {
namespace {

using namespace std::chrono_literals;
using platform::RunningApplication;

RunningApplication app(std::int32_t pid, std::string name, std::optional<std::string> bundleId) {
  RunningApplication a;
  a.pid = pid;
  a.name = std::move(name);
  a.bundleId = std::move(bundleId);
  return a;
}

// Answers each capture with `answer` after `takes` of the monotonic clock, recording the calls.
class FakeTree final : public TreeCapturing {
 public:
  FakeTree(platform::Clock& clock, platform::Executor main) : clock_(clock), main_(main) {}

  platform::Task<UiTreeSnapshot> snapshot(Scope, bool interactiveOnly,
                                          std::optional<std::int32_t> targetPid) override {
    calls.emplace_back(interactiveOnly, targetPid);
    platform::Timer timer(clock_, main_);
    co_await platform::sleepFor(timer, takes);
    if (refuse) throw AgentErrorException(AgentError::hiddenAppActive);
    co_return answer;
  }

  UiTreeSnapshot answer;
  bool refuse = false;
  platform::Duration takes = 25ms;
  std::vector<std::pair<bool, std::optional<std::int32_t>>> calls;

 private:
  platform::Clock& clock_;
  platform::Executor main_;
};

class DiagnosticsModelTest : public testing::AgentStateTest {
 protected:
  DiagnosticsModelTest() {
    model.changed.connect([this] {
      if (model.isSnapshotting()) sawCapturing = true;
    });
  }

  platform::SimWorkspace workspace;
  HiddenAppsStore store{*settings, io.get_executor()};
  FakeTree tree{time.monotonic(), io.get_executor()};
  int permissionReads = 0;
  platform::SimApplications installed{workspace};
  DiagnosticsModel model{{.workspace = workspace,
                          .hiddenApps = store,
                          .tree = [this] { return &tree; },
                          .confirmations = nullptr,
                          .monotonic = time.monotonic(),
                          .main = io.get_executor(),
                          .permissions =
                              [this] {
                                ++permissionReads;
                                return Permissions{true, false};
                              },
                          .applications = &installed}};
  bool sawCapturing = false;
};

TEST(DiagnosticsRunningApps, PickerLeavesOutThisAppAndNamelessOnesAndSortsIgnoringCase) {
  const auto apps = DiagnosticsModel::pickable({
      app(1, "zeta", "org.zeta"), app(2, "Kelvo", "dev.kelvo.agent"), app(3, "", "org.nameless"),
      app(4, "Alpha", std::nullopt),  // no identifier: kept
      app(5, "beta", "org.beta.one"),
      app(6, "Beta", "org.beta.two"),  // equal ignoring case: workspace order kept
  });
  std::vector<std::int32_t> ids;
  for (const auto& a : apps) ids.push_back(a.id);
  EXPECT_EQ(ids, (std::vector<std::int32_t>{4, 5, 6, 1}));
}

// Two terminal windows are two processes of one application: it is offered once to hide, by its
// first process in the picker's order, and an application without an identifier not at all.
TEST_F(DiagnosticsModelTest, EachApplicationIsOfferedOnceToHide) {
  workspace.setApplications({app(21, "XTerm", "debian-xterm"), app(22, "Zed", "org.zed"),
                             app(23, "XTerm", "debian-xterm"), app(24, "Bare", std::nullopt)});
  model.refreshRunningApps();
  std::vector<std::int32_t> offered;
  for (const auto& a : model.hideableApps()) offered.push_back(a.id);
  EXPECT_EQ(offered, (std::vector<std::int32_t>{21, 22}));
  EXPECT_EQ(model.runningApps().size(), 4u);  // the tree inspector reads each process

  model.pickedToHide = 21;
  model.hideSelected();
  settle();
  EXPECT_EQ(model.hiddenBundleIds(), std::vector<std::string>{"debian-xterm"});
}

TEST_F(DiagnosticsModelTest, HidingAndUnhidingKeepTheListSortedAndResetThePicker) {
  workspace.setApplications(
      {app(10, "Zed", "org.zed"), app(11, "Notes", "Org.Notes"), app(12, "Bare", std::nullopt)});
  // Stored by other means: listed too.
  settings->setArray(HiddenAppsStore::kKey, {platform::SettingsValue(std::string("com.seeded"))});
  model.appeared();
  settle();
  EXPECT_EQ(model.hiddenBundleIds(), (std::vector<std::string>{"com.seeded"}));
  EXPECT_EQ(permissionReads, 1);

  for (std::int32_t pid : {10, 11, 10}) {  // the third hides one already hidden
    model.pickedToHide = pid;
    model.hideSelected();
    settle();
    EXPECT_EQ(model.pickedToHide, 0);
  }
  // Upper case sorts before lower case.
  EXPECT_EQ(model.hiddenBundleIds(),
            (std::vector<std::string>{"Org.Notes", "com.seeded", "org.zed"}));

  // Without an identifier nothing happens and the choice stays.
  model.pickedToHide = 12;
  model.hideSelected();
  settle();
  EXPECT_EQ(model.pickedToHide, 12);
  EXPECT_EQ(model.hiddenBundleIds().size(), 3u);

  for (const char* id : {"com.seeded", "Org.Notes", "org.zed"}) model.unhide(id);
  settle();
  EXPECT_TRUE(model.hiddenBundleIds().empty());
  EXPECT_EQ(model.pickedToHide, 12);  // unhiding leaves the picker alone
  EXPECT_EQ(storedCount(HiddenAppsStore::kKey), 0u);
}

// The owner picks "XTerm", not "debian-xterm": a hidden identifier keeps the name it was picked
// by after its application has quit, one not running takes its installed entry's name, and one
// that nothing names has none.
TEST_F(DiagnosticsModelTest, HiddenIdentifiersKeepTheNamesTheOwnerKnows) {
  installed.install({.id = "debian-xterm", .name = "Installed XTerm", .path = {}});
  installed.install({.id = "org.gnome.Calculator", .name = "Calculator", .path = {}});
  settings->setArray(HiddenAppsStore::kKey,
                     {platform::SettingsValue(std::string("org.gnome.Calculator")),
                      platform::SettingsValue(std::string("stray"))});
  workspace.setApplications({app(10, "XTerm", "debian-xterm")});
  model.appeared();
  settle();
  model.pickedToHide = 10;
  model.hideSelected();
  settle();
  workspace.setApplications({});  // it quits
  model.refreshRunningApps();

  struct Case {
    const char* id;
    std::optional<std::string> name;
  };
  const Case cases[] = {{"debian-xterm", "XTerm"},
                        {"org.gnome.Calculator", "Calculator"},
                        {"stray", std::nullopt},
                        {"not.hidden", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(model.hiddenName(c.id), c.name) << c.id;
}

TEST_F(DiagnosticsModelTest, DelayedCaptureCountsDownThenReadsThePickedApplication) {
  tree.answer.app = UiTreeSnapshot::App{"org.zed", "Zed"};
  model.selectedPid = 10;
  model.interactiveOnly = true;
  model.snapshotAfter(DiagnosticsModel::kCaptureDelay);
  settle();
  std::vector<int> counts;
  for (int i = 0; i < 5; ++i) {
    counts.push_back(model.countdown());
    EXPECT_FALSE(model.canCapture());
    advance(1s);
  }
  EXPECT_EQ(counts, (std::vector<int>{5, 4, 3, 2, 1}));
  EXPECT_TRUE(model.isSnapshotting());
  EXPECT_TRUE(model.treeReport().empty());  // hidden while capturing
  advance(25ms);
  EXPECT_FALSE(model.isSnapshotting());
  EXPECT_TRUE(model.canCapture());
  ASSERT_EQ(tree.calls.size(), 1u);
  EXPECT_EQ(tree.calls[0], (std::pair<bool, std::optional<std::int32_t>>{true, 10}));
  EXPECT_EQ(model.treeReport().substr(0, model.treeReport().find('\n')),
            L("diag.tree.report.app", "org.zed"));
  EXPECT_NE(model.treeReport().find(L("diag.tree.report.time", 25)), std::string::npos);
}

TEST_F(DiagnosticsModelTest, ARefusedCaptureReportsOnlyTheFailureAndRereadsPermissions) {
  tree.refuse = true;
  model.performSnapshot();  // selectedPid 0: the frontmost application
  settle();
  advance(25ms);
  EXPECT_TRUE(sawCapturing);
  EXPECT_EQ(tree.calls.at(0).second, std::nullopt);
  EXPECT_EQ(model.treeReport(),
            L("diag.tree.failed", AgentErrorException(AgentError::hiddenAppActive).what()));
  EXPECT_EQ(model.treeReport().find('\n'), std::string::npos);
  EXPECT_EQ(permissionReads, 1);
  EXPECT_TRUE(model.permissions().accessibility);
}

}  // namespace
}  // namespace kelvo
