// "actions.perform": which actions ask the owner, the guards and element checks with their exact
// refusals, and what a completed run leaves behind.
#include <boost/json/serialize.hpp>

#include "../support/temp_dir.hpp"
#include "commands/agent_cursor_presenting.hpp"
#include "commands/confirming.hpp"
#include "desktop/accessibility_tree.hpp"
#include "desktop/dangerous_shortcuts.hpp"
#include "desktop/element_probe.hpp"
#include "desktop/hidden_app_guard.hpp"
#include "desktop/hidden_apps_store.hpp"
#include "desktop/input_driver.hpp"
#include "desktop/input_driving.hpp"
#include "desktop/own_ui_guard.hpp"
#include "desktop/press_guard.hpp"
#include "platform/localization.hpp"
#include "platform/settings_store.hpp"
#include "platform/sim/sim_input_events.hpp"
#include "platform/sim/sim_pointer.hpp"
#include "platform/sim/sim_press_targets.hpp"
#include "platform/sim/sim_workspace.hpp"
#include "router_fixture.hpp"

namespace kelvo {
namespace {

using Decision = ConfirmationDecision::Kind;

class FakeConfirming final : public Confirming {
 public:
  Decision answer = Decision::allowed;
  std::vector<ConfirmationSubject> asked;
  platform::Task<void> confirm(ConfirmationSubject subject, std::string,
                               std::int64_t timeoutMs) override {
    EXPECT_EQ(timeoutMs, 60000);
    asked.push_back(std::move(subject));
    if (answer == Decision::denied) refuse(AgentError::deniedByUser);
    if (answer == Decision::timedOut) refuse(AgentError::confirmationTimeout);
    co_return;
  }
};

// What the accessibility API would say: elements by point (widened and as hit), the front
// application (a script of answers, the last repeated), dialog and focus.
class FakeProbe final : public ElementProbing {
 public:
  std::map<std::pair<double, double>, ProbedElement> widened, hit;
  std::vector<std::optional<App>> fronts{App{"com.example.Mail", "Mail"}};
  std::optional<ProbedElement> dialog, focused;
  // When set, the front application comes from here instead of `fronts`.
  std::function<std::optional<App>()> front;

  std::optional<ProbedElement> elementAt(double x, double y) override {
    return find(widened, x, y);
  }
  std::optional<ProbedElement> hitElementAt(double x, double y) override {
    if (auto found = find(hit, x, y)) return found;
    return elementAt(x, y);
  }
  std::optional<ProbedElement> frontmostDialog() override { return dialog; }
  std::optional<App> frontmostApp() override {
    if (front) return front();
    auto first = fronts.front();
    if (fronts.size() > 1) fronts.erase(fronts.begin());
    return first;
  }
  std::optional<ProbedElement> focusedElement() override { return focused; }

 private:
  static std::optional<ProbedElement> find(
      const std::map<std::pair<double, double>, ProbedElement>& in, double x, double y) {
    auto found = in.find({x, y});
    if (found == in.end()) return std::nullopt;
    return found->second;
  }
};

class FakeInput final : public InputDriving {
 public:
  std::vector<std::string> events;
  void move(Point to) override { note("move", to); }
  void click(Point at, MouseButton, std::int64_t count, std::vector<Modifier>) override {
    note("click" + std::to_string(count), at);
  }
  void mouseDown(Point at, MouseButton, const Holder& holder) override {
    note("down", at);
    if (holder) held.push_back(*holder);
  }
  void mouseUp(Point at, MouseButton) override { note("up", at); }
  std::vector<std::int64_t> dragDurations;
  platform::Task<void> drag(Point from, Point, MouseButton, std::int64_t durationMs,
                            StepCheck) override {
    note("drag", from);
    dragDurations.push_back(durationMs);
    co_return;
  }
  void scroll(Point at, double, double) override { note("scroll", at); }
  platform::Task<void> type(std::string text, StepCheck) override {
    events.push_back("type " + text);
    co_return;
  }
  void pressKeys(std::vector<std::string> names) override {
    std::string chord = "keys";
    for (const auto& name : names) chord += " " + name;
    events.push_back(chord);
  }
  Point cursorPosition() override { return {}; }
  // The holders of the buttons down, as releases leave them.
  std::vector<std::string> held;
  void releaseHeld() override {
    events.push_back("release held");
    held.clear();
  }
  void releaseHeldFor(const std::string& connectionId) override { std::erase(held, connectionId); }

 private:
  void note(const std::string& what, Point p) {
    events.push_back(what + " " + std::to_string(static_cast<int>(p.x)) + "," +
                     std::to_string(static_cast<int>(p.y)));
  }
};

// The agent pointer, noting into the input's list: it arrives 0.2 s after approach() began, on
// the clock it is given.
class FakeCursor final : public AgentCursorPresenting {
 public:
  FakeCursor(std::vector<std::string>& events, platform::Clock& clock)
      : events_(events), clock_(clock) {}
  platform::Task<void> approach(Point to) override {
    note("approach", to);
    const platform::Executor executor = co_await boost::asio::this_coro::executor;
    platform::Timer timer(clock_, executor);
    co_await platform::sleepFor(timer, std::chrono::milliseconds(200));
    note("arrived", to);
  }
  void clicked(Point at, std::int64_t count) override { note("rings" + std::to_string(count), at); }
  void dragged(Point from, Point, std::int64_t durationMs) override {
    note("path" + std::to_string(durationMs), from);
  }
  void scrolled(Point at) override { note("scrolled", at); }
  void typed(std::int64_t characters) override {
    events_.push_back("typing " + std::to_string(characters));
  }
  void pressed(std::vector<std::string> keys) override {
    events_.push_back("chord " + keys.front() + "+" + keys.back());
  }

 private:
  void note(const std::string& what, Point p) {
    events_.push_back(what + " " + std::to_string(static_cast<int>(p.x)) + "," +
                      std::to_string(static_cast<int>(p.y)));
  }
  std::vector<std::string>& events_;
  platform::Clock& clock_;
};

class FakeTree final : public TreeCapturing {
 public:
  UiTreeSnapshot next;
  platform::Task<UiTreeSnapshot> snapshot(Scope, bool, std::optional<std::int32_t>) override {
    co_return next;
  }
};

class TestWall final : public platform::WallClock {
 public:
  std::chrono::system_clock::time_point at =
      std::chrono::system_clock::time_point(std::chrono::hours(500000));
  std::chrono::system_clock::time_point now() const override { return at; }
};

ProbedElement button(std::string title, bool inSheet = false) {
  return {.role = "AXButton", .title = std::move(title), .appName = "Mail", .isInSheet = inSheet};
}

constexpr std::int32_t kMailPid = 401;
constexpr std::int32_t kVaultPid = 402;

class RouterActionsTest : public RpcRouterTest {
 public:
  using RpcRouterTest::state;

  RouterActionsTest() {
    state.granted["conn"] = {AgentScope::input, AgentScope::screen};
    state.connections["conn"] = {"conn", "Agents Inc", ConfirmationPolicy{}};
    workspace.setApplications(
        {{.pid = kMailPid, .bundleId = "com.example.Mail", .name = "Mail"},
         {.pid = kVaultPid, .bundleId = "com.example.Vault", .name = "Vault"}});
    workspace.setWindows(std::vector<platform::WindowEntry>{
        {.id = 2, .pid = kVaultPid, .title = "Vault", .frame = {1000, 0, 200, 200}},
        {.id = 1, .pid = kMailPid, .title = "Mail", .frame = {0, 0, 1920, 1080}}});
    desktop.probe = &probe;
    desktop.workspace = &workspace;  // names the front application in refusals
    desktop.ownUi = &ownUi;
    desktop.input = &input;
    desktop.tree = &tree;
    desktop.hiddenGuard = &guard;
    desktop.confirmations = &confirming;
    desktop.monotonic = &time.monotonic();
    desktop.agentActed = [this](std::optional<std::string> id,
                                std::string name) -> platform::Task<void> {
      acts.push_back(id.value_or("-") + "/" + name);
      co_return;
    };
    wall = &clock;
    tree.next = UiTreeSnapshot{.snapshotId = "snp_000000000001",
                               .app = UiTreeSnapshot::App{"com.example.Mail", "Mail"},
                               .elements = {{.frame = {.h = 20, .w = 80, .x = 100, .y = 100},
                                             .id = "e0",
                                             .role = "AXButton",
                                             .title = "Send"},
                                            {.frame = {.h = 10, .w = 40, .x = 300, .y = 300},
                                             .id = "e1",
                                             .role = "AXStaticText",
                                             .title = "Docs"},
                                            {.frame = {.h = 20, .w = 100, .x = 1050, .y = 50},
                                             .id = "e2",
                                             .role = "AXTextField"}},
                               .createdAt = clock.at};
  }

  static RpcFrame actionsFrame(const std::string& actions, std::optional<std::string> id = "conn",
                               const std::string& more = "") {
    return RpcFrame{.id = "req-7",
                    .method = "actions.perform",
                    .connectionId = std::move(id),
                    .params = objectOf(R"({"actions": )" + actions + more + "}"),
                    .agentName = "Claude"};
  }
  RpcReply perform(const std::string& actions, std::optional<std::string> id = "conn",
                   const std::string& more = "") {
    return call(actionsFrame(actions, std::move(id), more));
  }
  // The reply to `actions` while virtual time stands still.
  RpcReply performNow(const std::string& actions) {
    auto reply = send(actionsFrame(actions));
    runUntil([&] { return reply->has_value(); }, /*letTimePass=*/false);
    return reply->value_or(RpcReply{});
  }
  platform::Duration elapsedSince(platform::Duration start) {
    return time.monotonic().now() - start;
  }
  void readTree() { ASSERT_EQ(outcome(call("ui.tree", "conn")), "result"); }
  static std::string error(const RpcReply& reply) {
    if (reply.payload.contains("result")) return "result";
    return boost::json::serialize(reply.payload.at("error"));
  }
  void hide(std::string id) {
    settings.setArray(HiddenAppsStore::kKey, platform::SettingsValue::Array{std::move(id)});
  }

  // Presses in `area` go to a window of this program.
  void ownWindowIn(base::Rect area) {
    const std::int32_t own = workspace.ownPid();
    pressTargets.pressesIn(area, platform::PressTarget{99, own, 99, own});
  }

  platform::SimWorkspace workspace;
  FakeProbe probe;
  platform::SimPressTargets pressTargets{workspace};
  KelvoWindows ownWindows{pressTargets, workspace};
  OwnUiGuard ownUi{ownWindows};
  FakeInput input;
  FakeTree tree;
  FakeConfirming confirming;
  TestWall clock;
  testing::TempDir dir{"kelvo-actions"};
  platform::SettingsStore settings{dir.path() / "settings.json"};
  HiddenAppsStore hidden{settings, pool.makeSerialExecutor()};
  HiddenAppGuard guard{hidden, workspace, ownWindows};
  PressGuard pressGuard{ownWindows, guard};
  std::vector<std::string> acts;
};

TEST_F(RouterActionsTest, WhichActionsAskTheOwner) {
  struct Case {
    const char* name;
    std::string action;
    std::function<void(FakeProbe&, ConfirmationPolicy&)> setup;
    std::optional<ConfirmationSubject> asked;
  };
  const auto sendAt10 = [](FakeProbe& p, ConfirmationPolicy&) {
    p.widened[{10, 10}] = button("Send");
  };
  const Case cases[] = {
      {"left click on a submit button", R"({"type": "click", "x": 10, "y": 10})", sendAt10,
       ConfirmationSubject::submitButton("Send")},
      {"with dangerous actions off", R"({"type": "click", "x": 10, "y": 10})",
       [](FakeProbe& p, ConfirmationPolicy& policy) {
         p.widened[{10, 10}] = button("Send");
         policy.confirmDangerousActions = false;
       },
       std::nullopt},
      {"right click", R"({"type": "click", "x": 10, "y": 10, "button": "right"})", sendAt10,
       std::nullopt},
      {"button in a sheet", R"({"type": "click", "x": 10, "y": 10})",
       [](FakeProbe& p, ConfirmationPolicy&) {
         p.widened[{10, 10}] = button("Don't Save", true);
       },
       ConfirmationSubject::dialogButton("Don't Save", "Mail")},
      {"cancel in a sheet", R"({"type": "click", "x": 10, "y": 10})",
       [](FakeProbe& p, ConfirmationPolicy&) {
         p.widened[{10, 10}] = button("Cancel", true);
       },
       std::nullopt},
      {"dangerous shortcut", R"({"type": "key", "keys": ["Command", "S"]})", nullptr,
       ConfirmationSubject::keyShortcut("cmd+s", "Mail", L("shortcut.save"))},
      {"dangerous shortcut, switch off", R"({"type": "key", "keys": ["cmd", "s"]})",
       [](FakeProbe&, ConfirmationPolicy& policy) { policy.confirmDangerousActions = false; },
       std::nullopt},
      {"return in a messenger", R"({"type": "key", "keys": ["enter"]})",
       [](FakeProbe& p, ConfirmationPolicy&) {
         p.fronts = {ElementProbing::App{"com.tinyspeck.slackmacgap", "Slack"}};
         p.dialog = button("OK", true);
       },
       ConfirmationSubject::keyShortcut("return", "Slack", L("shortcut.sendMessage"))},
      {"return with a dialog in front", R"({"type": "key", "keys": ["return"]})",
       [](FakeProbe& p, ConfirmationPolicy&) {
         p.dialog = ProbedElement{.role = "AXSheet", .appName = "Mail", .isInSheet = true};
       },
       ConfirmationSubject::dialogButton(L("confirm.defaultButton", "return"), "Mail")},
      {"return on a focused send button", R"({"type": "key", "keys": ["return"]})",
       [](FakeProbe& p, ConfirmationPolicy&) { p.focused = button("Send"); },
       ConfirmationSubject::submitButton("Send")},
      {"space on a plain check box", R"({"type": "key", "keys": ["space"]})",
       [](FakeProbe& p, ConfirmationPolicy&) {
         p.focused = ProbedElement{.role = "AXCheckBox", .title = "Remember me"};
       },
       std::nullopt},
      {"typing", R"({"type": "type", "text": "Send"})", sendAt10, std::nullopt},
      {"move", R"({"type": "move", "x": 10, "y": 10})", sendAt10, std::nullopt},
      {"scroll", R"({"type": "scroll", "x": 10, "y": 10, "dy": 3})", sendAt10, std::nullopt},
      {"drag", R"({"type": "drag", "from": {"x": 10, "y": 10}, "to": {"x": 20, "y": 20}})",
       sendAt10, std::nullopt},
      {"wait", R"({"type": "wait", "ms": 0})", sendAt10, std::nullopt},
      {"element click", R"({"type": "click_element", "snapshotId": "snp_000000000001",
                            "elementId": "e0"})",
       [](FakeProbe& p, ConfirmationPolicy&) {
         p.widened[{140, 110}] = button("Send");
       },
       ConfirmationSubject::submitButton("Send")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    probe = FakeProbe{};
    ConfirmationPolicy policy;
    if (c.setup) c.setup(probe, policy);
    state.connections["conn"].policy = policy;
    confirming.asked.clear();
    readTree();
    const RpcReply reply = perform("[" + c.action + "]");
    EXPECT_EQ(error(reply), "result");
    std::vector<ConfirmationSubject> expected;
    if (c.asked) expected.push_back(*c.asked);
    EXPECT_EQ(confirming.asked, expected);
  }
}

// "cmd" and "ctrl" press the same key here, so every form of a shortcut asks the same question
// and a denied one presses nothing.
TEST_F(RouterActionsTest, EveryNameOfControlAsksAboutTheShortcut) {
  const std::vector<std::vector<std::string>> controlForms = {{"ctrl"}, {"cmd"}, {"cmd", "ctrl"}};
  for (const auto& entry : DangerousShortcuts::entries()) {
    const std::string bundleId = entry.apps.empty() ? "org.example.Editor" : entry.apps.front();
    std::vector<std::string> others;
    bool usesControl = false;
    std::string rest = entry.combination;
    while (!rest.empty()) {
      const std::size_t plus = std::min(rest.find('+'), rest.size());
      const std::string name = rest.substr(0, plus);
      rest.erase(0, std::min(plus + 1, rest.size()));
      if (name == "cmd") {
        usesControl = true;
      } else {
        others.push_back(name);
      }
    }
    for (const auto& control : usesControl ? controlForms : decltype(controlForms){{}}) {
      std::vector<std::string> keys = control;
      keys.insert(keys.end(), others.begin(), others.end());
      std::string list;
      for (const auto& key : keys) list += (list.empty() ? "\"" : ", \"") + key + "\"";
      SCOPED_TRACE(list);
      for (const Decision answer : {Decision::allowed, Decision::denied}) {
        probe = FakeProbe{};
        probe.fronts = {ElementProbing::App{bundleId, "Front"}};
        confirming.answer = answer;
        confirming.asked.clear();
        input.events.clear();
        const RpcReply reply = perform(R"([{"type": "key", "keys": [)" + list + "]}]");
        EXPECT_EQ(confirming.asked, std::vector{ConfirmationSubject::keyShortcut(
                                        entry.combination, "Front", entry.meaning)});
        EXPECT_EQ(input.events.size(), answer == Decision::allowed ? 1U : 0U);
        EXPECT_EQ(outcome(reply), answer == Decision::allowed ? "result" : "denied_by_user");
      }
    }
  }
}

TEST_F(RouterActionsTest, NobodyIsAskedInCloudMode) {
  probe.widened[{10, 10}] = button("Send");
  mode = AgentMode::cloud;  // no scope check either, so an unknown connection gets through
  EXPECT_EQ(error(perform(R"([{"type": "click", "x": 10, "y": 10}])", "stranger")), "result");
  EXPECT_EQ(error(perform(R"([{"type": "click", "x": 10, "y": 10}])")), "result");
  EXPECT_TRUE(confirming.asked.empty());
  EXPECT_EQ(acts, (std::vector<std::string>{"stranger/", "conn/Agents Inc"}));
}

TEST_F(RouterActionsTest, RefusalsWithTheirMessagesAndDetails) {
  const std::string expired =
      R"({"code":"snapshot_expired","message":"The screen tree snapshot has expired"})";
  const std::string invalid = R"({"code":"invalid_request","message":"Invalid request"})";
  const std::string busy =
      R"({"code":"machine_busy","message":"Waiting for the person to answer a confirmation. Try again after they decide.","details":{}})";
  const std::string ownUiRefusal =
      R"({"code":"kelvo_ui_protected","message":"Kelvo's own interface is off limits to the agent"})";
  const std::string hiddenRefusal =
      R"({"code":"hidden_app_active","message":"The action involves a hidden app"})";
  struct Case {
    const char* name;
    std::string actions;
    std::function<void(RouterActionsTest&)> setup;
    std::string expected;
  };
  const Case cases[] = {
      {"unknown snapshot",
       R"([{"type": "click_element", "snapshotId": "snp_x", "elementId": "e0"}])", nullptr,
       expired},
      {"snapshot 31 s old",
       R"([{"type": "click_element", "snapshotId": "snp_000000000001", "elementId": "e0"}])",
       [](RouterActionsTest& t) { t.clock.at += std::chrono::seconds(31); }, expired},
      {"element not in the snapshot",
       R"([{"type": "set_value", "snapshotId": "snp_000000000001", "elementId": "e9", "text": "x"}])",
       nullptr, invalid},
      {"another application in front",
       R"([{"type": "click_element", "snapshotId": "snp_000000000001", "elementId": "e0"}])",
       [](RouterActionsTest& t) {
         t.probe.fronts = {ElementProbing::App{"org.example.Editor", "Editor"}};
       },
       R"({"code":"app_not_frontmost","message":"Editor is in front, but the snapshot was taken in com.example.Mail.","details":{"actual":"org.example.Editor","actualName":"Editor","expected":"com.example.Mail"}})"},
      {"nothing in front",
       R"([{"type": "click_element", "snapshotId": "snp_000000000001", "elementId": "e0"}])",
       [](RouterActionsTest& t) { t.probe.fronts = {std::nullopt}; },
       R"({"code":"app_not_frontmost","message":"Another app is in front, but the snapshot was taken in com.example.Mail.","details":{"actual":"","actualName":"","expected":"com.example.Mail"}})"},
      {"another element at the spot",
       R"([{"type": "click_element", "snapshotId": "snp_000000000001", "elementId": "e0"}])",
       [](RouterActionsTest& t) {
         t.probe.widened[{140, 110}] = {.role = "AXLink", .title = "Help"};
       },
       R"({"code":"snapshot_expired","message":"A different element is at this spot now. Read the screen tree again.","details":{"actualRole":"AXLink","elementId":"e0","expectedRole":"AXButton"}})"},
      {"nothing at the spot",
       R"([{"type": "click_element", "snapshotId": "snp_000000000001", "elementId": "e0"}])",
       nullptr,
       R"({"code":"snapshot_expired","message":"A different element is at this spot now. Read the screen tree again.","details":{"actualRole":"","elementId":"e0","expectedRole":"AXButton"}})"},
      {"own window under a click", R"([{"type": "click", "x": 10, "y": 10}])",
       [](RouterActionsTest& t) {
         t.ownWindowIn({0, 0, 50, 50});
       },
       ownUiRefusal},
      {"own window under a value's field",
       R"([{"type": "set_value", "snapshotId": "snp_000000000001", "elementId": "e2", "text": "x"}])",
       [](RouterActionsTest& t) {
         t.ownWindowIn({1000, 0, 200, 200});
       },
       ownUiRefusal},
      {"hidden application under a value's field",
       R"([{"type": "set_value", "snapshotId": "snp_000000000001", "elementId": "e2", "text": "x"}])",
       [](RouterActionsTest& t) { t.hide("com.example.Vault"); }, hiddenRefusal},
      {"typing into this application", R"([{"type": "type", "text": "x"}])",
       [](RouterActionsTest& t) {
         t.probe.fronts = {ElementProbing::App{std::string(platform::kOwnBundleId), "Kelvo"}};
       },
       ownUiRefusal},
      // Mail stays the active application while this program's window has the keyboard, or
      // its pop-up (the tray panel, a menu) holds the keyboard and the pointer.
      {"keys while this application's window has the keyboard",
       R"([{"type": "key", "keys": ["tab"]}])",
       [](RouterActionsTest& t) {
         const std::int32_t own = t.workspace.ownPid();
         t.pressTargets.keysTo(platform::PressTarget{99, own, 99, own});
       },
       ownUiRefusal},
      {"typing while a pop-up of this application shows", R"([{"type": "type", "text": " "}])",
       [](RouterActionsTest& t) { t.workspace.setOwnPopupShown(98, true); }, ownUiRefusal},
      {"a click elsewhere while a pop-up of this application shows",
       R"([{"type": "click", "x": 10, "y": 10, "button": "right"}])",
       [](RouterActionsTest& t) { t.workspace.setOwnPopupShown(98, true); }, ownUiRefusal},
      {"a question is open", R"([{"type": "move", "x": 1, "y": 1}])",
       [](RouterActionsTest& t) { t.state.asked = true; }, busy},
      {"a link offer is on show", R"([{"type": "key", "keys": ["alt", "shift", "tab"]}])",
       [](RouterActionsTest& t) { t.state.asked = true; }, busy},
      {"expected application leaves before the second action",
       R"([{"type": "move", "x": 1, "y": 1}, {"type": "move", "x": 2, "y": 2}])",
       [](RouterActionsTest& t) {
         t.probe.fronts = {ElementProbing::App{"com.example.mail", "Mail"},
                           ElementProbing::App{"org.example.Editor", "Editor"}};
         t.workspace.activate(kVaultPid);
       },
       R"({"code":"app_not_frontmost","message":"Vault is in front, but COM.example.Mail was expected. The action was not performed.","details":{"actual":"com.example.Vault","actualName":"Vault","expected":"COM.example.Mail","failedIndex":"1"}})"},
      {"owner denies", R"([{"type": "click", "x": 10, "y": 10}])",
       [](RouterActionsTest& t) {
         t.probe.widened[{10, 10}] = button("Send");
         t.confirming.answer = Decision::denied;
       },
       R"({"code":"denied_by_user","message":"The user denied the action"})"},
      {"owner does not answer", R"([{"type": "click", "x": 10, "y": 10}])",
       [](RouterActionsTest& t) {
         t.probe.widened[{10, 10}] = button("Send");
         t.confirming.answer = Decision::timedOut;
       },
       R"({"code":"confirmation_timeout","message":"The user did not answer in time"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    probe = FakeProbe{};
    pressTargets.clearAreas();
    pressTargets.keysToActiveWindow();
    workspace.setOwnPopupShown(98, false);
    settings.setArray(HiddenAppsStore::kKey, {});
    confirming = FakeConfirming{};
    state.asked = false;
    clock.at = tree.next.createdAt;
    readTree();
    input.events.clear();
    if (c.setup) c.setup(*this);
    const std::string more = std::string(c.name).starts_with("expected")
                                 ? R"(, "expectBundleId": "COM.example.Mail")"
                                 : "";
    const RpcReply reply = perform(c.actions, "conn", more);
    EXPECT_EQ(error(reply), c.expected);
    if (std::string(c.name).starts_with("expected")) {
      EXPECT_EQ(input.events, std::vector<std::string>{"move 1,1"}) << "the first stays done";
    } else {
      EXPECT_TRUE(input.events.empty()) << "nothing is posted for a refused action";
    }
  }
  EXPECT_TRUE(state.actionLogs.empty()) << "a refused run writes no entry";
}

TEST_F(RouterActionsTest, ElementInsideAButtonStillCountsAsTheSameElement) {
  readTree();
  // The probe widens the hit text to the link around it; the text itself is the element.
  probe.widened[{320, 305}] = {.role = "AXLink", .title = "Read the docs"};
  probe.hit[{320, 305}] = {.role = "AXStaticText", .title = "Docs"};
  const RpcReply reply = perform(
      R"([{"type": "click_element", "snapshotId": "snp_000000000001", "elementId": "e1"}])");
  EXPECT_EQ(error(reply), "result");
  EXPECT_EQ(input.events, std::vector<std::string>{"click1 320,305"});
}

TEST_F(RouterActionsTest, CompletedRunPerformsInOrderAndLogsOnce) {
  readTree();
  probe.widened[{1100, 60}] = {.role = "AXTextField"};
  const RpcReply reply = perform(R"([
      {"type": "click", "x": 5, "y": 6, "count": 2},
      {"type": "wait", "ms": -5},
      {"type": "set_value", "snapshotId": "snp_000000000001", "elementId": "e2", "text": "héllo"},
      {"type": "key", "keys": ["cmd", "c"]}])");
  EXPECT_EQ(boost::json::serialize(reply.payload), R"({"id":"req-7","result":{"ok":true}})");
  EXPECT_EQ(input.events, (std::vector<std::string>{"click2 5,6", "click1 1100,60", "keys cmd a",
                                                    "type héllo", "keys cmd c"}));
  EXPECT_EQ(state.workingMarks, 1);
  EXPECT_EQ(acts, std::vector<std::string>{"conn/Agents Inc"});
  EXPECT_EQ(state.actionLogs, std::vector<std::string>{"conn/4/Mail/Claude"});

  // An empty list still marks, tells and logs; a list that does not parse does nothing.
  EXPECT_EQ(error(perform("[]")), "result");
  EXPECT_EQ(state.actionLogs.size(), 2u);
  EXPECT_EQ(error(perform(R"([{"type": "move", "x": 1, "y": 1}, {"type": "click"}])")),
            R"({"code":"invalid_request","message":"Invalid request"})");
  EXPECT_EQ(state.workingMarks, 2);
  EXPECT_EQ(input.events.size(), 5u);

  // With this program's own window in front (the window manager's choice once the owner's window
  // went), a move onto the bare desktop is logged as made in no application, not in this one.
  probe.front = [] {
    return std::optional(ElementProbing::App{std::string(platform::kOwnBundleId), "KelvoAgent"});
  };
  EXPECT_EQ(error(perform(R"([{"type": "move", "x": 1900, "y": 1000}])")), "result");
  EXPECT_EQ(state.actionLogs.back(), "conn/1/-/Claude");
}

TEST_F(RouterActionsTest, ThePointerArrivesBeforeEachPointedActionAndShowsWhatWasDone) {
  FakeCursor cursor(input.events, time.monotonic());
  desktop.cursor = &cursor;
  const auto start = time.monotonic().now();
  const RpcReply reply = perform(R"([
      {"type": "click", "x": 5, "y": 6, "count": 2},
      {"type": "drag", "from": {"x": 10, "y": 10}, "to": {"x": 20, "y": 20}, "durationMs": 500},
      {"type": "scroll", "x": 30, "y": 40, "dy": 3},
      {"type": "type", "text": "héllo"},
      {"type": "key", "keys": ["cmd", "c"]}])");
  EXPECT_EQ(error(reply), "result");
  EXPECT_EQ(input.events, (std::vector<std::string>{
                              "approach 5,6", "arrived 5,6", "click2 5,6", "rings2 5,6",
                              "approach 10,10", "arrived 10,10", "path500 10,10", "drag 10,10",
                              "approach 30,40", "arrived 30,40", "scroll 30,40", "scrolled 30,40",
                              "typing 5", "type héllo", "chord cmd+c", "keys cmd c"}));
  EXPECT_GE(elapsedSince(start), std::chrono::milliseconds(600));
}

TEST_F(RouterActionsTest, WaitsAndDragsAreCutToAMinute) {
  using namespace std::chrono_literals;
  const struct {
    std::string action;
    platform::Duration waited;
    std::vector<std::int64_t> dragged;
  } cases[] = {
      {R"({"type": "wait", "ms": 1500})", 1500ms, {}},
      {R"({"type": "wait", "ms": 60001})", 60000ms, {}},
      {R"({"type": "wait", "ms": 9223372036854775807})", 60000ms, {}},
      {R"({"type": "drag", "from": {"x": 1, "y": 1}, "to": {"x": 9, "y": 9}, "durationMs": -5})",
       0ms,
       {-5}},
      {R"({"type": "drag", "from": {"x": 1, "y": 1}, "to": {"x": 9, "y": 9},
           "durationMs": 9223372036854775807})",
       0ms,
       {60000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    input.dragDurations.clear();
    const platform::Duration start = time.monotonic().now();
    EXPECT_EQ(error(perform("[" + c.action + "]")), "result");
    EXPECT_EQ(elapsedSince(start), c.waited);
    EXPECT_EQ(input.dragDurations, c.dragged);
  }
}

// A long typing or drag is checked between its paced steps: a pause, a hidden application or this
// program coming to the front stops it there, with nothing typed after the chunk in progress.
TEST_F(RouterActionsTest, ALongActionStopsBetweenItsStepsWhenTheOwnerStepsIn) {
  platform::SimPointer pointer;
  platform::SimInputEvents posted{pointer};
  InputDriver driver{posted, pointer, time.monotonic(), pool.makeSerialExecutor()};
  desktop.input = &driver;
  hide("com.example.Vault");
  workspace.activate(kMailPid);
  const auto count = [&](platform::SimInputEvents::Kind kind) {
    std::size_t n = 0;
    for (const auto& e : posted.events()) {
      if (e.kind == kind) n += kind == platform::SimInputEvents::Kind::text ? e.text.size() : 1;
    }
    return n;
  };
  const std::string typing = R"({"type": "type", "text": ")" + std::string(2000, 'x') + R"("})";
  const std::string dragging =
      R"({"type": "drag", "from": {"x": 10, "y": 10}, "to": {"x": 600, "y": 10},
          "durationMs": 60000})";
  using Kind = platform::SimInputEvents::Kind;
  const struct {
    const char* name;
    std::string action;
    Kind step;
    std::function<void()> stepIn;
    const char* refusal;
  } cases[] = {
      {"pause while typing", typing, Kind::text, [&] { state.paused = true; }, "machine_paused"},
      {"asleep while typing", typing, Kind::text, [&] { state.stored = Availability::asleep; },
       "machine_unavailable"},
      {"hidden application to the front", typing, Kind::text,
       [&] { workspace.activate(kVaultPid); }, "hidden_app_active"},
      {"this program to the front", typing, Kind::text,
       [&] {
         probe.fronts = {ElementProbing::App{std::string(platform::kOwnBundleId), "Kelvo"}};
       },
       "kelvo_ui_protected"},
      {"pause while dragging", dragging, Kind::drag, [&] { state.paused = true; },
       "machine_paused"},
      {"an offer or a question comes up while typing", typing, Kind::text,
       [&] { state.asked = true; }, "machine_busy"},
      {"an offer or a question comes up while dragging", dragging, Kind::drag,
       [&] { state.asked = true; }, "machine_busy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    posted.clear();
    probe = FakeProbe{};
    state.paused = false;
    state.asked = false;
    state.stored = Availability::ready;
    workspace.activate(kMailPid);
    auto reply = send(actionsFrame("[" + c.action + "]"));
    const std::size_t started = c.step == Kind::text ? 200 : 5;
    runUntil([&] { return count(c.step) >= started || reply->has_value(); });
    ASSERT_FALSE(reply->has_value()) << "the action ended before the owner stepped in";
    c.stepIn();
    const std::size_t before = count(c.step);
    runUntil([&] { return reply->has_value(); });
    ASSERT_TRUE(reply->has_value());
    EXPECT_EQ(outcome(**reply), c.refusal);
    // The step whose checks had already passed may still land, nothing after it.
    const std::size_t inProgress = c.step == Kind::text ? InputDriver::kTypeChunk : 1;
    EXPECT_LE(count(c.step), before + inProgress);
    EXPECT_EQ(count(Kind::press), count(Kind::release)) << "no button is left down";
  }
}

// The check before the glide is not the last word: a window of this program, or of a hidden
// application, that comes under the point while the pointer glides there is found by the check
// made with the press, and nothing is pressed.
TEST_F(RouterActionsTest, AWindowThatComesUnderThePointDuringTheGlideIsNotPressed) {
  platform::SimPointer pointer;
  platform::SimInputEvents posted{pointer};
  InputDriver driver{posted, pointer, time.monotonic(), pool.makeSerialExecutor(), &pressGuard};
  desktop.input = &driver;
  std::vector<std::string> shown;
  FakeCursor cursor(shown, time.monotonic());
  desktop.cursor = &cursor;
  hide("com.example.Vault");
  const std::pair<const char*, std::function<void()>> comings[] = {
      {"kelvo_ui_protected",
       [&] {
         ownWindowIn({0, 0, 50, 50});
       }},
      {"hidden_app_active",
       [&] {
         pressTargets.pressesIn({0, 0, 50, 50}, platform::PressTarget{2, kVaultPid, 2, kVaultPid});
       }},
  };
  for (const auto& [refusal, comes] : comings) {
    for (const char* action : {R"({"type": "click", "x": 10, "y": 10})",
                               R"({"type": "scroll", "x": 10, "y": 10, "dy": 40})",
                               R"({"type": "drag", "from": {"x": 10, "y": 10},
                                   "to": {"x": 600, "y": 10}, "durationMs": 100})"}) {
      SCOPED_TRACE(action);
      pressTargets.clearAreas();
      auto reply = send(actionsFrame(std::string("[") + action + "]"));
      runUntil([&] { return time.pendingWaits() > 0 || reply->has_value(); },
               /*letTimePass=*/false);
      ASSERT_FALSE(reply->has_value()) << "the pointer glides first";
      comes();
      runUntil([&] { return reply->has_value(); });
      ASSERT_TRUE(reply->has_value());
      EXPECT_EQ(outcome(**reply), refusal);
      EXPECT_TRUE(posted.events().empty());
    }
  }
  EXPECT_TRUE(state.actionLogs.empty());
}

// The owner's turn that comes while the pointer glides to a mouse_down finds nothing held yet: the
// button that then goes down is let go of at once, and the request says why.
TEST_F(RouterActionsTest, AButtonPressedAsTheOwnersTurnComesIsLetGoOfAtOnce) {
  std::vector<std::string> shown;
  FakeCursor cursor(shown, time.monotonic());
  desktop.cursor = &cursor;
  const std::pair<const char*, bool*> comings[] = {{"machine_busy", &state.asked},
                                                   {"machine_paused", &state.paused}};
  for (const auto& [refusal, flag] : comings) {
    SCOPED_TRACE(refusal);
    input.events.clear();
    auto reply = send(actionsFrame(R"([{"type": "mouse_down", "x": 10, "y": 10}])"));
    runUntil([&] { return time.pendingWaits() > 0 || reply->has_value(); },
             /*letTimePass=*/false);
    ASSERT_FALSE(reply->has_value()) << "the pointer glides first";
    *flag = true;
    runUntil([&] { return reply->has_value(); });
    ASSERT_TRUE(reply->has_value());
    EXPECT_EQ(outcome(**reply), refusal);
    EXPECT_EQ(input.events, (std::vector<std::string>{"down 10,10", "release held"}));
    EXPECT_TRUE(input.held.empty());
    *flag = false;
  }
}

TEST_F(RouterActionsTest, ASecondRunWhileOneIsInProgressIsBusy) {
  auto first =
      send(actionsFrame(R"([{"type": "wait", "ms": 1000}, {"type": "move", "x": 5, "y": 5}])"));
  runUntil([&] { return time.pendingWaits() > 0; }, /*letTimePass=*/false);
  ASSERT_FALSE(first->has_value()) << "the first run waits on the clock";

  EXPECT_EQ(error(performNow(R"([{"type": "move", "x": 1, "y": 1}])")),
            R"({"code":"machine_busy","message":"Another control session is in progress"})");
  // A list that does not parse is refused as such, and leaves the flag to the first run.
  EXPECT_EQ(error(performNow(R"([{"type": "fly"}])")),
            R"({"code":"invalid_request","message":"Invalid request"})");
  EXPECT_TRUE(input.events.empty());

  runUntil([&] { return first->has_value(); });
  ASSERT_TRUE(first->has_value());
  EXPECT_EQ(error(**first), "result");
  EXPECT_EQ(input.events, std::vector<std::string>{"move 5,5"});
  EXPECT_EQ(error(performNow(R"([{"type": "move", "x": 1, "y": 1}])")), "result")
      << "the flag is clear once the run has ended";
}

TEST_F(RouterActionsTest, OnlyTheFirstActionWaitsForTheExpectedApplication) {
  using namespace std::chrono_literals;
  const ElementProbing::App mail{"com.example.Mail", "Mail"};
  const ElementProbing::App editor{"org.example.Editor", "Editor"};
  const std::string twoMoves =
      R"([{"type": "move", "x": 1, "y": 1}, {"type": "move", "x": 2, "y": 2}])";
  const std::string expectMail = R"(, "expectBundleId": "com.example.mail")";

  // Mail comes to the front 1.5 s after the request and leaves right after the first action.
  platform::Duration start = time.monotonic().now();
  int reads = 0;
  bool shown = false;
  probe.front = [&]() -> std::optional<ElementProbing::App> {
    ++reads;
    if (!shown && elapsedSince(start) >= 1500ms) {
      shown = true;
      return mail;
    }
    return editor;
  };
  RpcReply reply = perform(twoMoves, "conn", expectMail);
  const auto& refused = reply.payload.at("error").as_object();
  EXPECT_EQ(refused.at("code"), "app_not_frontmost");
  EXPECT_EQ(refused.at("details").at("failedIndex"), "1");
  EXPECT_EQ(input.events, std::vector<std::string>{"move 1,1"});
  EXPECT_EQ(elapsedSince(start), 1500ms) << "the second action looks once, without waiting";
  EXPECT_EQ(reads, 32) << "read every 50 ms: 31 reads up to 1.5 s, one for the second action";

  // Never in front: the first action gives up after exactly 2 s and nothing is posted.
  input.events.clear();
  start = time.monotonic().now();
  probe.front = [&]() -> std::optional<ElementProbing::App> { return editor; };
  reply = perform(twoMoves, "conn", expectMail);
  EXPECT_EQ(reply.payload.at("error").at("code"), "app_not_frontmost");
  EXPECT_EQ(reply.payload.at("error").at("details").at("failedIndex"), "0");
  EXPECT_EQ(elapsedSince(start), 2000ms);
  EXPECT_TRUE(input.events.empty());

  // An empty expectation is none: nothing is read for it and nothing waits.
  start = time.monotonic().now();
  EXPECT_EQ(error(perform(twoMoves, "conn", R"(, "expectBundleId": "")")), "result");
  EXPECT_EQ(elapsedSince(start), 0ms);
}

}  // namespace
}  // namespace kelvo
