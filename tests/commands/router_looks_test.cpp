// Looking at the desktop through the router ("screenshot", "ui.tree", the snapshot store) and the
// small requests, over the simulated desktop.
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "base/base64.hpp"
#include "base/image_encoding.hpp"
#include "desktop/accessibility_tree.hpp"
#include "desktop/element_probe.hpp"
#include "desktop/file_access.hpp"
#include "desktop/hidden_apps_store.hpp"
#include "desktop/own_ui_guard.hpp"
#include "desktop/screen_capture.hpp"
#include "platform/settings_store.hpp"
#include "platform/sim/sim_backend.hpp"
#include "platform/virtual_clock.hpp"
#include "router_fixture.hpp"
#include "support/temp_dir.hpp"

namespace kelvo {
namespace {

using namespace std::chrono_literals;

class FakeTree final : public TreeCapturing {
 public:
  explicit FakeTree(platform::WallClock& wall) : wall_(wall) {}
  platform::Task<UiTreeSnapshot> snapshot(Scope scope, bool interactiveOnly,
                                          std::optional<std::int32_t> pid) override {
    calls.push_back({scope, interactiveOnly, pid});
    UiTreeSnapshot made = next;
    made.snapshotId = "snp_" + std::to_string(++count);
    made.createdAt = wall_.now();
    co_return made;
  }
  struct Call {
    Scope scope;
    bool interactiveOnly;
    std::optional<std::int32_t> pid;
  };
  std::vector<Call> calls;
  UiTreeSnapshot next;
  int count = 0;

 private:
  platform::WallClock& wall_;
};

class FakeProbe final : public ElementProbing {
 public:
  std::optional<ProbedElement> elementAt(double, double) override { return std::nullopt; }
  std::optional<ProbedElement> frontmostDialog() override { return std::nullopt; }
  std::optional<App> frontmostApp() override { return front; }
  std::optional<ProbedElement> focusedElement() override { return std::nullopt; }
  std::optional<App> front = App{"org.example.Editor", "Editor"};
};

class RouterLooksTest : public RpcRouterTest {
 protected:
  RouterLooksTest()
      : settings(dir.path() / "defaults.json"),
        hidden(settings, pool.makeSerialExecutor()),
        capture(hidden, backend.screenGrabber(), backend.workspace(), pool.makeSerialExecutor()),
        tree(time.wall()),
        ownUi(locator),
        files({std::filesystem::canonical(dir.path())}, pool.makeSerialExecutor()) {
    mode = AgentMode::cloud;  // no scopes to grant
    desktop = RpcRouter::Desktop{
        .screen = &capture,
        .tree = &tree,
        .probe = &probe,
        .ownUi = &ownUi,
        .files = &files,
        .pasteboard = &backend.pasteboard(),
        .pointer = &backend.pointer(),
        .agentLooked = [this]() -> platform::Task<void> {
          ++looked;
          co_return;
        },
    };
    wall = &time.wall();
  }

  boost::json::object result(const RpcReply& reply) {
    EXPECT_TRUE(reply.payload.contains("result")) << boost::json::serialize(reply.payload);
    if (!reply.payload.contains("result")) return {};
    return reply.payload.at("result").as_object();
  }

  testing::TempDir dir;
  platform::VirtualTime time;
  platform::SimBackend backend;
  platform::SettingsStore settings;
  HiddenAppsStore hidden;
  ScreenCapture capture;
  FakeTree tree;
  FakeProbe probe;
  KelvoWindows locator{backend.pressTargets(), backend.workspace()};
  OwnUiGuard ownUi;
  FileAccess files;
  std::atomic<int> looked = 0;
};

TEST_F(RouterLooksTest, ScreenshotParametersFallBackToTheirDefaults) {
  struct Case {
    const char* params;
    const char* mime;
  };
  const Case cases[] = {
      {R"({})", "image/jpeg"},
      {R"({"format": "png"})", "image/png"},
      {R"({"format": "PNG"})", "image/jpeg"},
      {R"({"format": 7, "quality": "90", "maxWidth": "100"})", "image/jpeg"},
  };
  for (const auto& c : cases) {
    auto answer = result(call("screenshot", "c1", boost::json::parse(c.params).as_object()));
    EXPECT_EQ(answer.at("mime"), c.mime) << c.params;
    const auto width = answer.at("widthPoints").as_int64();
    EXPECT_EQ(answer.at("imageWidth").as_int64(), width) << "no width limit: " << c.params;
    EXPECT_DOUBLE_EQ(answer.at("scale").as_double(), 1.0);
    EXPECT_FALSE(answer.at("data").as_string().empty());
  }
  auto limited =
      result(call("screenshot", "c1", boost::json::parse(R"({"maxWidth": 300})").as_object()));
  EXPECT_EQ(limited.at("imageWidth").as_int64(), 300);
  EXPECT_EQ(looked, 5);
  EXPECT_EQ(state.looks.size(), 5u);
}

// The reply carries the encoder's bytes exactly: Base64 written straight into the reply's text.
TEST_F(RouterLooksTest, ScreenshotDataIsTheBase64OfThePicture) {
  auto answer =
      result(call("screenshot", "c1", boost::json::parse(R"({"format": "png"})").as_object()));
  auto grabbed = backend.screenGrabber().grab({});
  ASSERT_TRUE(grabbed);
  const auto png = base::encodePng(grabbed->image);
  ASSERT_TRUE(png);
  const auto data = base::base64Decode(answer.at("data").as_string());
  ASSERT_TRUE(data);
  EXPECT_EQ(*data, std::string(png->begin(), png->end()));
}

TEST_F(RouterLooksTest, ScreenshotWithoutAScreenIsUnavailableAndNotLogged) {
  backend.screens().setScreens({});
  const auto reply = call("screenshot", "c1");
  EXPECT_EQ(outcome(reply), "machine_unavailable");
  EXPECT_TRUE(state.looks.empty());
  // Not the availability, which is ready, but the missing screen.
  EXPECT_EQ(reply.payload.at("error").at("details"), objectOf(R"({"reason": "no_screen"})"));
  EXPECT_EQ(call("display.info").payload.at("error").at("details"),
            objectOf(R"({"reason": "no_screen"})"));
}

TEST_F(RouterLooksTest, TreeParametersAndResultShape) {
  UiElementInfo button{
      .frame = {.h = 4, .w = 3, .x = 1, .y = 2}, .id = "e0", .role = "AXButton", .title = ""};
  UiElementInfo field{.description = "Name", .id = "e1", .role = "AXTextField"};
  tree.next.elements = {button, field};
  tree.next.app = UiTreeSnapshot::App{"org.example.Editor", "Editor"};

  auto compact = result(
      call("ui.tree", "c1",
           boost::json::parse(R"({"scope": "sideways", "interactiveOnly": "no"})").as_object()));
  ASSERT_EQ(tree.calls.size(), 1u);
  EXPECT_EQ(tree.calls[0].scope, TreeCapturing::Scope::frontmost);
  EXPECT_TRUE(tree.calls[0].interactiveOnly);
  EXPECT_FALSE(tree.calls[0].pid);
  EXPECT_EQ(compact.at("compact"), boost::json::value(compactText(tree.next.elements)));
  EXPECT_EQ(compact.at("app"),
            boost::json::parse(R"({"bundleId": "org.example.Editor", "name": "Editor"})"));
  const auto& elements = compact.at("elements").as_array();
  ASSERT_EQ(elements.size(), 2u);
  EXPECT_EQ(elements[0].at("title"), "");  // present though empty
  EXPECT_FALSE(elements[1].as_object().contains("title"));
  EXPECT_EQ(elements[1].at("description"), "Name");

  auto full = result(call(
      "ui.tree", "c1",
      boost::json::parse(R"({"scope": "menu_bar", "interactiveOnly": false, "format": "json"})")
          .as_object()));
  EXPECT_EQ(tree.calls[1].scope, TreeCapturing::Scope::menuBar);
  EXPECT_FALSE(tree.calls[1].interactiveOnly);
  EXPECT_FALSE(full.contains("compact"));
  EXPECT_EQ(full.at("elements").as_array().size(), 2u);
}

TEST_F(RouterLooksTest, OwnInterfaceIsNeverReadBeforeOrAfterTheWalk) {
  probe.front = ElementProbing::App{std::string(platform::kOwnBundleId), "Kelvo"};
  EXPECT_EQ(outcome(call("ui.tree", "c1")), "kelvo_ui_protected");
  EXPECT_TRUE(tree.calls.empty());

  probe.front = ElementProbing::App{"org.example.Editor", "Editor"};
  tree.next.app = UiTreeSnapshot::App{std::string(platform::kOwnBundleId), "Kelvo"};
  EXPECT_EQ(outcome(call("ui.tree", "c1")), "kelvo_ui_protected");
  EXPECT_EQ(tree.calls.size(), 1u);
  EXPECT_TRUE(router().snapshots().empty());
  EXPECT_TRUE(state.looks.empty());
}

TEST_F(RouterLooksTest, SnapshotsLiveThirtySecondsAndArePrunedByTheNextTree) {
  call("ui.tree", "c1");  // snp_1
  time.advance(30s);
  call("ui.tree", "c1");  // snp_2; snp_1 exactly 30 s old stays
  EXPECT_EQ(router().snapshots().size(), 2u);
  time.advance(1ms);
  call("ui.tree", "c1");  // snp_1 now 30.001 s old
  EXPECT_FALSE(router().snapshots().contains("snp_1"));
  EXPECT_TRUE(router().snapshots().contains("snp_2"));
  EXPECT_TRUE(router().snapshots().contains("snp_3"));
}

TEST(RouterSameElement, RolesAndAnyMatchingText) {
  UiElementInfo bare{.id = "e0", .role = "AXButton"};
  UiElementInfo send{.id = "e1", .role = "AXButton", .title = "Send"};
  ProbedElement anyButton{.role = "AXButton"};
  ProbedElement labelled{.role = "AXButton", .label = "Send"};
  ProbedElement lower{.role = "AXButton", .title = "send"};
  ProbedElement field{.role = "AXTextField", .label = "Send"};
  EXPECT_TRUE(RpcRouter::sameElement(anyButton, bare));
  EXPECT_TRUE(RpcRouter::sameElement(labelled, send));
  EXPECT_FALSE(RpcRouter::sameElement(lower, send));
  EXPECT_FALSE(RpcRouter::sameElement(anyButton, send));
  EXPECT_FALSE(RpcRouter::sameElement(field, send));
}

TEST_F(RouterLooksTest, SmallRequests) {
  backend.pointer().moveTo({12.5, 40});
  EXPECT_EQ(result(call("cursor.position")), boost::json::parse(R"({"x": 12.5, "y": 40.0})"));

  auto display = result(call("display.info"));
  EXPECT_GT(display.at("widthPoints").as_int64(), 0);
  EXPECT_TRUE(display.contains("displayId"));

  backend.pasteboard().setText("before");
  EXPECT_EQ(outcome(call("clipboard.set", "c1", boost::json::parse(R"({"text": 5})").as_object())),
            "invalid_request");
  EXPECT_EQ(backend.pasteboard().text(), "before");
  EXPECT_EQ(result(call("clipboard.set", "c1", boost::json::parse(R"({"text": ""})").as_object())),
            boost::json::parse(R"({"ok": true})"));
  EXPECT_EQ(backend.pasteboard().text(), "");

  const auto file = dir.write("notes.txt", "hi!");
  auto download =
      result(call("files.download", "c1", boost::json::object{{"path", file.string()}}));
  EXPECT_EQ(download,
            boost::json::parse(R"({"mime": "application/octet-stream", "data": "aGkh"})"));
  EXPECT_EQ(outcome(call("files.download", "c1", boost::json::object{{"path", "/etc/hostname"}})),
            "scope_denied");
  EXPECT_EQ(outcome(call("files.download", "c1")), "invalid_request");
}

}  // namespace
}  // namespace kelvo
