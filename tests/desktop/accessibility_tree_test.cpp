#include "desktop/accessibility_tree.hpp"

#include <exception>
#include <optional>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "platform/hop.hpp"
#include "platform/settings_store.hpp"
#include "platform/sim/sim_accessibility.hpp"
#include "platform/sim/sim_desktop_permissions.hpp"
#include "platform/sim/sim_workspace.hpp"
#include "platform/virtual_clock.hpp"
#include "protocol/agent_error.hpp"
#include "support/temp_dir.hpp"

namespace kelvo {
namespace {

using namespace std::chrono_literals;
using base::Point;
using base::Size;
using platform::SimAxApplication;
using platform::SimAxElement;
using Scope = TreeCapturing::Scope;

constexpr std::int32_t kPid = 4242;

SimAxElement node(std::string role, std::optional<std::string> title = std::nullopt) {
  return SimAxElement::make(std::move(role), std::move(title), {10, 10}, {80, 24});
}

SimAxElement group() {
  return node("AXGroup");
}

// A chain of `levels` unlabelled groups holding `leaf` at the bottom.
SimAxElement nested(int levels, SimAxElement leaf) {
  SimAxElement current = std::move(leaf);
  for (int i = 0; i < levels; ++i) current = group().add(std::move(current));
  return current;
}

struct TreeFixture : ::testing::Test {
  boost::asio::io_context io;
  platform::VirtualTime time;
  testing::TempDir dir;
  platform::SettingsStore settings{dir.path() / "defaults.json"};
  HiddenAppsStore hidden{settings, io.get_executor()};
  platform::SimAccessibility accessibility;
  platform::SimDesktopPermissions permissions;
  platform::SimWorkspace workspace;
  ElectronAccessibility chromiumSwitch{accessibility, io.get_executor()};
  AccessibilityTree reader{{accessibility, permissions, workspace, hidden, chromiumSwitch,
                            time.monotonic(), time.wall(), io.get_executor(),
                            [] { return std::uint64_t{0x1234}; }}};

  TreeFixture() {
    // Reads cost virtual time, so time limits are tested without waiting.
    accessibility.setTimeSink([this](platform::Duration d) { time.advance(d); });
    setFront("com.example.app");
  }

  void setFront(std::optional<std::string> bundleId,
                std::optional<std::chrono::system_clock::time_point> launched = std::nullopt) {
    platform::RunningApplication app;
    app.pid = kPid;
    app.bundleId = std::move(bundleId);
    app.name = "Example";
    app.active = true;
    app.launchDate = launched;
    workspace.setApplications({app});
  }

  void setTree(SimAxElement window, std::optional<std::size_t> focused = 0) {
    SimAxApplication app;
    app.pid = kPid;
    app.element = SimAxElement::make("AXApplication").add(std::move(window));
    app.focusedWindow = focused;
    accessibility.setApplication(std::move(app));
  }

  struct Pending {
    std::optional<UiTreeSnapshot> snapshot;
    std::exception_ptr error;
    bool done() const { return snapshot || error; }
  };

  std::shared_ptr<Pending> start(Scope scope = Scope::frontmost, bool interactiveOnly = false) {
    auto pending = std::make_shared<Pending>();
    platform::spawn(io.get_executor(), [=, this]() -> platform::Task<void> {
      try {
        pending->snapshot = co_await reader.snapshot(scope, interactiveOnly, std::nullopt);
      } catch (...) {
        pending->error = std::current_exception();
      }
    });
    poll();
    return pending;
  }

  void poll() {
    io.restart();  // a context that ran out of work stays stopped until restarted
    io.poll();
  }

  void advance(platform::Duration by) {
    time.advance(by, [this] { poll(); });
    poll();
  }

  UiTreeSnapshot take(Scope scope = Scope::frontmost, bool interactiveOnly = false) {
    auto pending = start(scope, interactiveOnly);
    for (int i = 0; i < 100 && !pending->done(); ++i) advance(100ms);
    if (pending->error) std::rethrow_exception(pending->error);
    EXPECT_TRUE(pending->snapshot);
    return pending->snapshot.value_or(UiTreeSnapshot{});
  }

  AgentError refusal() {
    try {
      take();
    } catch (const AgentErrorException& e) {
      return e.error();
    }
    ADD_FAILURE() << "no refusal";
    return AgentError::internalError;
  }

  static std::vector<std::string> roles(const UiTreeSnapshot& s) {
    std::vector<std::string> out;
    for (const auto& e : s.elements) out.push_back(e.role);
    return out;
  }
};

TEST_F(TreeFixture, Refusals) {
  permissions.set({.accessibility = false, .screenRecording = true});
  workspace.setApplications({});
  EXPECT_EQ(refusal(), AgentError::permissionMissing);

  permissions.set({.accessibility = true, .screenRecording = true});
  EXPECT_EQ(refusal(), AgentError::machineUnavailable);

  setFront("com.example.app");
  setTree(node("AXWindow", "Main"));
  settings.setArray(HiddenAppsStore::kKey,
                    {platform::SettingsValue(std::string("com.example.app"))});
  EXPECT_EQ(refusal(), AgentError::hiddenAppActive);
  EXPECT_EQ(accessibility.readCount(), 0u);

  // Without a bundle identifier the hidden list is not consulted.
  setFront(std::nullopt);
  auto snapshot = take();
  EXPECT_FALSE(snapshot.app);
  EXPECT_EQ(roles(snapshot), std::vector<std::string>{"AXWindow"});
}

TEST_F(TreeFixture, SnapshotShapeAndMessagingTimeout) {
  setTree(node("AXWindow", "Main").add(node("AXButton", "OK").with("AXEnabled", false)));
  auto snapshot = take();
  EXPECT_EQ(snapshot.snapshotId.size(), 16u);
  ASSERT_TRUE(snapshot.app);
  EXPECT_EQ(snapshot.app->bundleId, "com.example.app");
  EXPECT_EQ(snapshot.app->name, "Example");
  EXPECT_FALSE(snapshot.truncated);
  ASSERT_EQ(snapshot.elements.size(), 2u);
  EXPECT_EQ(snapshot.elements[1].id, "e1");
  EXPECT_EQ(snapshot.elements[1].title, "OK");
  EXPECT_FALSE(snapshot.elements[1].enabled);
  EXPECT_EQ(snapshot.createdAt, time.wall().now());
  EXPECT_EQ(accessibility.messagingTimeout(kPid), 0.25f);
}

TEST_F(TreeFixture, ScopesPickTheirRoots) {
  SimAxApplication app;
  app.pid = kPid;
  app.element = SimAxElement::make("AXApplication")
                    .add(node("AXWindow", "One"))
                    .add(node("AXWindow", "Two"))
                    .add(node("AXMenuBar").add(node("AXMenuBarItem", "File")));
  accessibility.setApplication(app);
  // No focused window: the application element itself, menu bar included.
  EXPECT_EQ(roles(take()), (std::vector<std::string>{"AXApplication", "AXWindow", "AXWindow",
                                                     "AXMenuBar", "AXMenuBarItem"}));
  EXPECT_EQ(roles(take(Scope::allWindows)), (std::vector<std::string>{"AXWindow", "AXWindow"}));

  app.focusedWindow = 1;
  app.menuBar = 2;
  accessibility.setApplication(app);
  EXPECT_EQ(take().elements.at(0).title, "Two");
  EXPECT_EQ(roles(take(Scope::menuBar)), (std::vector<std::string>{"AXMenuBar", "AXMenuBarItem"}));

  app.element.children.clear();
  app.focusedWindow.reset();
  app.menuBar.reset();
  accessibility.setApplication(app);
  auto none = take(Scope::allWindows);
  EXPECT_TRUE(none.elements.empty());
  EXPECT_FALSE(none.truncated);
}

TEST_F(TreeFixture, DescribingAndPruning) {
  const std::string accent = "e\xCC\x81";  // one character, two scalars
  std::string longValue;
  for (int i = 0; i < 250; ++i) longValue += accent;
  setTree(node("AXWindow")
              .add(node("AXGroup", "   \n"))                           // blank title: left out
              .add(node("AXGroup").with("AXValue", std::string("x")))  // visible value: kept
              .add(node("AXGroup").add(node("AXStaticText", "inner")))
              .add(node("AXSecureTextField").with("AXValue", std::string("hunter2")))
              .add(node("AXTextArea").with("AXValue", longValue))
              .add(node("AXButton", "odd")
                       .with("AXTitle", 42.0)                 // not text: absent
                       .with("AXEnabled", std::string("no"))  // not Boolean: enabled
                       .with("AXFocused", true)
                       .with("AXPosition", std::string("here")))          // not a point: 0,0
              .add(node("AXButton", "flat").with("AXSize", Size{80, 0}))  // no area: left out
              .add(node("AXLink", "gone").with("AXPosition", platform::AxOpaque{})));
  auto s = take();
  ASSERT_EQ(roles(s),
            (std::vector<std::string>{"AXWindow", "AXGroup", "AXStaticText", "AXSecureTextField",
                                      "AXTextArea", "AXButton", "AXLink"}));
  EXPECT_EQ(s.elements[1].value, "x");
  EXPECT_EQ(s.elements[2].title, "inner");
  EXPECT_FALSE(s.elements[3].value);
  std::string cut;
  for (int i = 0; i < 200; ++i) cut += accent;
  EXPECT_EQ(s.elements[4].value, cut);
  const auto& odd = s.elements[5];
  EXPECT_FALSE(odd.title);
  EXPECT_TRUE(odd.enabled);
  EXPECT_TRUE(odd.focused);
  EXPECT_EQ(odd.frame, (ElementFrame{.h = 24, .w = 80, .x = 0, .y = 0}));
  EXPECT_EQ(s.elements[6].frame.x, 0);
  // Identifiers stay dense across the left-out elements.
  for (std::size_t i = 0; i < s.elements.size(); ++i) {
    EXPECT_EQ(s.elements[i].id, elementIdAt(i));
  }
}

TEST_F(TreeFixture, InteractiveOnlyFindsNestedFields) {
  setTree(node("AXWindow", "Main")
              .add(nested(3, node("AXTextField").with("AXValue", std::string("typed")))));
  auto s = take(Scope::frontmost, true);
  ASSERT_EQ(s.elements.size(), 1u);
  EXPECT_EQ(s.elements[0].id, "e0");
  EXPECT_EQ(s.elements[0].role, "AXTextField");
}

TEST_F(TreeFixture, ElementLimit) {
  auto window = [](int buttons, bool extraUndescribed) {
    auto w = node("AXWindow");
    for (int i = 1; i < buttons; ++i) w.add(node("AXButton"));
    if (extraUndescribed) w.add(group());
    return w;
  };
  setTree(window(1500, false));
  auto exact = take();
  EXPECT_EQ(exact.elements.size(), 1500u);
  EXPECT_FALSE(exact.truncated);

  setTree(window(1500, true));
  auto over = take();
  EXPECT_EQ(over.elements.size(), 1500u);
  EXPECT_TRUE(over.truncated);
}

TEST_F(TreeFixture, DepthLimitEndsTheWholeWalk) {
  // Levels 0..26 on the first branch, then a later sibling branch that must not be reached.
  auto deep = nested(25, node("AXButton", "too deep"));  // the button sits at level 26
  setTree(node("AXWindow").add(std::move(deep)).add(node("AXButton", "later")));
  auto s = take();
  EXPECT_TRUE(s.truncated);
  EXPECT_EQ(roles(s), std::vector<std::string>{"AXWindow"});

  setTree(node("AXWindow").add(nested(24, node("AXButton", "deepest"))));
  auto fits = take();
  EXPECT_FALSE(fits.truncated);
  EXPECT_EQ(fits.elements.back().title, "deepest");
}

TEST_F(TreeFixture, TimeBudgetAndMessagingTimeOut) {
  // Each button costs two reads (its description and its actions) of 150 ms: the 2 s budget
  // runs out after a few elements.
  auto window = node("AXWindow");
  for (int i = 0; i < 50; ++i) {
    auto button = node("AXButton", "b" + std::to_string(i));
    button.readDelay = 150ms;
    window.add(std::move(button));
  }
  setTree(std::move(window));
  auto slow = take();
  EXPECT_TRUE(slow.truncated);
  EXPECT_GT(slow.elements.size(), 3u);
  EXPECT_LT(slow.elements.size(), 20u);

  // An element that does not answer within 0.25 s stops the walk at once.
  auto stuck = node("AXButton", "stuck");
  stuck.readDelay = 1s;
  setTree(node("AXWindow").add(std::move(stuck)).add(node("AXButton", "after")));
  const auto before = time.monotonic().now();
  auto s = take();
  EXPECT_TRUE(s.truncated);
  EXPECT_EQ(roles(s), std::vector<std::string>{"AXWindow"});
  EXPECT_LT(time.monotonic().now() - before, 1s);
}

// Chromium-based applications: switched on first, then walked again while the tree looks
// unbuilt.
struct ChromiumFixture : TreeFixture {
  SimAxElement unbuilt() {
    SimAxElement w;  // an application element has no frame of its own
    w.attributes["AXRole"] = std::string("AXApplication");
    for (int i = 0; i < 3; ++i)
      w.add(SimAxElement::make("AXButton", std::nullopt, {0, 0}, {14, 14}));
    return w;
  }
  void setApp(SimAxElement element) {
    SimAxApplication app;
    app.pid = kPid;
    app.element = std::move(element);
    accessibility.setApplication(std::move(app));
  }
};

TEST_F(ChromiumFixture, FreshLaunchIsWalkedAgainUntilBuilt) {
  setFront("com.google.Chrome.beta", time.wall().now() - 10s);
  auto app = unbuilt();
  app.attributes["AXManualAccessibility"] = true;  // already on: nothing is written
  setApp(app);
  auto pending = start();
  EXPECT_FALSE(pending->done());
  advance(150ms + 300ms * 3);
  EXPECT_FALSE(pending->done());
  auto built = app;
  built.add(node("AXWebArea", "page"));
  setApp(built);
  advance(300ms);
  ASSERT_TRUE(pending->snapshot);
  EXPECT_EQ(pending->snapshot->elements.back().role, "AXWebArea");
  EXPECT_TRUE(accessibility.effects().empty());
}

TEST_F(ChromiumFixture, RewalksStopAfterTwelve) {
  setFront("com.google.Chrome", time.wall().now() - 10s);
  auto app = unbuilt();
  app.attributes["AXEnhancedUserInterface"] = true;
  setApp(app);
  auto pending = start();
  // Switched on as far as can be told, though not by us: the 150 ms wait, then 12 rewalks.
  advance(150ms + 300ms * 12 - 1ms);
  EXPECT_FALSE(pending->done());
  advance(1ms);
  ASSERT_TRUE(pending->done());
  if (pending->error) std::rethrow_exception(pending->error);
  EXPECT_EQ(pending->snapshot->elements.size(), 3u);  // the last walk's elements
}

TEST_F(ChromiumFixture, SwitchOnWaitsThenRewalks) {
  setFront("com.electron.demo", time.wall().now() - 1h);
  setApp(unbuilt());
  auto pending = start();
  EXPECT_EQ(accessibility.effects().size(), 2u);  // both switches set
  advance(149ms);
  const auto readsBefore = accessibility.readCount();
  EXPECT_FALSE(pending->done());
  advance(1ms);
  EXPECT_GT(accessibility.readCount(), readsBefore);  // first walk after 150 ms
  advance(300ms * 12 - 1ms);
  EXPECT_FALSE(pending->done());
  advance(1ms);
  EXPECT_TRUE(pending->snapshot);
}

TEST_F(ChromiumFixture, ManagedLongRunningAppGetsNoWaitNorRetry) {
  setFront("com.google.Chrome", time.wall().now() - 1h);
  setApp(unbuilt());
  bool enabled = false;
  platform::spawn(io.get_executor(), [&]() -> platform::Task<void> {
    enabled = co_await chromiumSwitch.enable(kPid);
  });
  poll();
  ASSERT_TRUE(enabled);
  auto pending = start();
  EXPECT_TRUE(pending->snapshot);  // done without any time passing
}

TEST(LooksUnbuiltTest, Cases) {
  auto e = [](std::string role, double w, double h) {
    UiElementInfo info;
    info.role = std::move(role);
    info.frame = {.h = h, .w = w};
    return info;
  };
  EXPECT_TRUE(AccessibilityTree::looksUnbuilt({}));
  EXPECT_TRUE(AccessibilityTree::looksUnbuilt({e("AXButton", 20, 20), e("AXButton", 14, 14)}));
  EXPECT_FALSE(AccessibilityTree::looksUnbuilt({e("AXButton", 21, 14)}));
  EXPECT_FALSE(AccessibilityTree::looksUnbuilt({e("AXButton", 14, 14), e("AXGroup", 5, 5)}));
}

}  // namespace
}  // namespace kelvo
