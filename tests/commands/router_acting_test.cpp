// The requests that act: shell commands, uploads, clipboard reads, applications, windows and
// addresses, with the owner's confirmation, over the simulated desktop and real shells.
#include <filesystem>
#include <fstream>

#include <boost/json/serialize.hpp>

#include "../support/repeated_text.hpp"
#include "../support/temp_dir.hpp"
#include "commands/confirming.hpp"
#include "desktop/file_access.hpp"
#include "desktop/hidden_apps_store.hpp"
#include "desktop/shell_runner.hpp"
#include "platform/settings_store.hpp"
#include "platform/sim/sim_applications.hpp"
#include "platform/sim/sim_pasteboard.hpp"
#include "platform/sim/sim_workspace.hpp"
#include "router_fixture.hpp"

namespace kelvo {
namespace {

namespace fs = std::filesystem;
using Decision = ConfirmationDecision::Kind;

// Answers every question as scripted and remembers what was asked.
class FakeConfirming final : public Confirming {
 public:
  Decision answer = Decision::allowed;
  struct Asked {
    ConfirmationSubject subject;
    std::string platformName;
    std::int64_t timeoutMs;
  };
  std::vector<Asked> asked;
  // Runs while the owner is being asked (something else coming up meanwhile).
  std::function<void()> whileAsking;

  platform::Task<void> confirm(ConfirmationSubject subject, std::string platformName,
                               std::int64_t timeoutMs) override {
    asked.push_back({std::move(subject), std::move(platformName), timeoutMs});
    if (whileAsking) whileAsking();
    if (answer == Decision::denied) refuse(AgentError::deniedByUser);
    if (answer == Decision::timedOut) refuse(AgentError::confirmationTimeout);
    co_return;
  }
};

constexpr std::int32_t kEditorPid = 301;
constexpr std::int32_t kTermPid = 302;

class RouterActingTest : public RpcRouterTest {
 protected:
  RouterActingTest() {
    state.granted["conn"] = {AgentScope::shell, AgentScope::files, AgentScope::clipboard,
                             AgentScope::input, AgentScope::screen};
    ConfirmationPolicy policy;
    policy.confirmShell = false;
    policy.confirmNonHttpUrl = false;
    state.connections["conn"] = {"conn", "Agents Inc", policy};

    apps.install({"org.example.Editor", "Editor", ""},
                 platform::RunningApplication{
                     .pid = kEditorPid, .bundleId = "org.example.Editor", .name = "Editor"});
    apps.install({"xterm", "XTerm", ""});
    workspace.setApplications({{.pid = kTermPid, .bundleId = "xterm", .name = "XTerm"}});
    workspace.setOwnPid(999);

    desktop.shell = &shell;
    desktop.files = &files;
    desktop.pasteboard = &pasteboard;
    desktop.hiddenApps = &hidden;
    desktop.clipboardSource = [this] { return clipboardSource; };
    desktop.workspace = &workspace;
    desktop.applications = &apps;
    desktop.monotonic = &time.monotonic();
    desktop.confirmations = &confirming;
    desktop.agentActed = [this](std::optional<std::string> id,
                                std::string platformName) -> platform::Task<void> {
      acts.push_back(id.value_or("-") + "/" + platformName);
      co_return;
    };
  }

  ConnectionFacts& connection() { return state.connections["conn"]; }

  RpcReply request(std::string method, boost::json::object params,
                   std::optional<std::string> id = "conn") {
    return call(RpcFrame{.id = "req-7",
                         .method = std::move(method),
                         .connectionId = std::move(id),
                         .params = std::move(params),
                         .agentName = "Claude"});
  }
  static const boost::json::value& result(const RpcReply& reply) {
    return reply.payload.at("result");
  }
  void hide(std::vector<std::string> ids) {
    platform::SettingsValue::Array list;
    for (auto& id : ids) list.emplace_back(std::move(id));
    settings.setArray(HiddenAppsStore::kKey, list);
  }

  testing::TempDir dir{"kelvo-acting"};
  fs::path root = fs::canonical(dir.path());
  ShellRunner shell{pool.makeSerialExecutor(), {.sigtermGrace = std::chrono::milliseconds(300)}};
  FileAccess files{{root}, pool.makeSerialExecutor()};
  platform::SimPasteboard pasteboard;
  platform::SettingsStore settings{dir.path() / "settings.json"};
  HiddenAppsStore hidden{settings, pool.makeSerialExecutor()};
  std::optional<std::string> clipboardSource;
  platform::SimWorkspace workspace;
  platform::SimApplications apps{workspace};
  FakeConfirming confirming;
  std::vector<std::string> acts;
};

TEST_F(RouterActingTest, ShellRunAnswersTheResultAndLogsTheTerminalEntry) {
  const RpcReply reply =
      request("shell.run", objectOf(R"({"command": "echo hi; echo no >&2; exit 4",
                                                           "timeoutMs": "5000"})"));
  const auto& answer = result(reply).as_object();
  EXPECT_EQ(answer.at("exitCode"), 4);
  EXPECT_EQ(answer.at("stdout"), "hi\n");
  EXPECT_EQ(answer.at("stderr"), "no\n");
  EXPECT_EQ(answer.at("truncated"), false);
  EXPECT_EQ(answer.at("timedOut"), false);
  EXPECT_TRUE(answer.at("durationMs").is_int64());
  ASSERT_EQ(state.shellRuns.size(), 1u);
  EXPECT_EQ(state.shellRuns[0].first.id, "conn");
  EXPECT_EQ(state.shellRuns[0].second.command, "echo hi; echo no >&2; exit 4");
  EXPECT_EQ(state.shellRuns[0].second.exitCode, 4);
  EXPECT_EQ(state.shellRuns[0].second.agentName, "Claude");
  EXPECT_TRUE(confirming.asked.empty());
  EXPECT_TRUE(acts.empty()) << "the shell is no act for the recorder";

  // A connection this computer does not know (cloud mode): runs, logs nothing.
  mode = AgentMode::cloud;
  router_.reset();
  EXPECT_EQ(outcome(request("shell.run", objectOf(R"({"command": "true"})"), "stranger")),
            "result");
  EXPECT_EQ(state.shellRuns.size(), 1u);
}

TEST_F(RouterActingTest, ShellRunHonoursWorkingFolderAndEnvironment) {
  boost::json::object params{{"command", "pwd -P; print -r -- $KELVO_A"},
                             {"cwd", root.string()},
                             {"env", boost::json::object{{"KELVO_A", "set"}}}};
  EXPECT_EQ(result(request("shell.run", params)).at("stdout"),
            boost::json::value(root.string() + "\nset\n"));
  // One value that is not a string drops the whole object.
  params["env"] = boost::json::object{{"KELVO_A", "set"}, {"B", 1}};
  EXPECT_EQ(result(request("shell.run", params)).at("stdout"),
            boost::json::value(root.string() + "\n\n"));
}

TEST_F(RouterActingTest, ConfirmationGatesShellUploadAndAddresses) {
  connection().policy.confirmShell = true;
  connection().policy.confirmFileWrite = true;
  connection().policy.confirmNonHttpUrl = true;
  const fs::path marker = root / "ran";
  const std::string touch = "touch '" + marker.string() + "'";

  for (Decision answer : {Decision::denied, Decision::timedOut}) {
    confirming.answer = answer;
    const std::string expected =
        answer == Decision::denied ? "denied_by_user" : "confirmation_timeout";
    boost::json::object shellParams{{"command", touch}, {"confirmationTimeoutMs", 5000}};
    EXPECT_EQ(outcome(request("shell.run", shellParams)), expected);
    EXPECT_EQ(outcome(request("files.upload.begin", {{"path", (root / "up.txt").string()},
                                                     {"data", "aGk="},
                                                     {"confirmationTimeoutMs", 5000}})),
              expected);
    EXPECT_EQ(outcome(request("urls.open", {{"url", "mailto:a@example.com"}})), expected);
  }
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_FALSE(fs::exists(root / "up.txt"));
  EXPECT_TRUE(apps.openedUrls().empty());
  EXPECT_TRUE(state.shellRuns.empty());
  EXPECT_EQ(acts.size(), 2u) << "a refused address still counts as an act";

  ASSERT_EQ(confirming.asked.size(), 6u);
  EXPECT_EQ(confirming.asked[0].subject, ConfirmationSubject::shellCommand(touch));
  EXPECT_EQ(confirming.asked[0].platformName, "Agents Inc");
  EXPECT_EQ(confirming.asked[0].timeoutMs, 5000);
  EXPECT_EQ(confirming.asked[1].subject,
            ConfirmationSubject::fileWrite((root / "up.txt").string()));
  EXPECT_EQ(confirming.asked[1].timeoutMs, 60000) << "uploads always give the owner 60 s";
  EXPECT_EQ(confirming.asked[2].subject, ConfirmationSubject::openUrl("mailto:a@example.com"));

  confirming.answer = Decision::allowed;
  confirming.asked.clear();
  EXPECT_EQ(outcome(request("shell.run", {{"command", touch}})), "result");
  EXPECT_TRUE(fs::exists(marker));
  // Web addresses, with the scheme in any case, open without a question.
  EXPECT_EQ(outcome(request("urls.open", {{"url", "HTTPS://example.com/caf%C3%A9"}})), "result");
  EXPECT_EQ(confirming.asked.size(), 1u);
  EXPECT_EQ(apps.openedUrls(), std::vector<std::string>{"HTTPS://example.com/caf%C3%A9"});

  // Nobody to ask: refused, never run unasked.
  desktop.confirmations = nullptr;
  router_.reset();
  fs::remove(marker);
  EXPECT_EQ(outcome(request("shell.run", {{"command", touch}})), "denied_by_user");
  EXPECT_FALSE(fs::exists(marker));
  // Cloud mode asks nobody.
  mode = AgentMode::cloud;
  router_.reset();
  EXPECT_EQ(outcome(request("shell.run", {{"command", touch}})), "result");
  EXPECT_TRUE(fs::exists(marker));
}

// A system without the shell: the answer names it, and the owner is never asked about a
// command that could not run.
TEST_F(RouterActingTest, ShellThatCannotStartIsNamedBeforeAnyQuestion) {
  connection().policy.confirmShell = true;
  const fs::path marker = root / "ran";
  const fs::path notExecutable = root / "plain";
  std::ofstream(notExecutable) << "#!/bin/sh\ntouch '" << marker.string() << "'\n";
  const fs::path folder = root / "folder";
  fs::create_directory(folder);

  for (const fs::path& missing : {root / "zsh", notExecutable, folder}) {
    SCOPED_TRACE(missing.string());
    ShellRunner absent{pool.makeSerialExecutor(), {.shell = missing.string()}};
    desktop.shell = &absent;
    router_.reset();
    const RpcReply reply = request("shell.run", {{"command", "touch '" + marker.string() + "'"}});
    router_.reset();
    ASSERT_TRUE(reply.payload.contains("error"));
    const auto& error = reply.payload.at("error").as_object();
    EXPECT_EQ(error.at("code"), "internal_error");
    EXPECT_NE(std::string_view(error.at("message").as_string()).find(missing.string()),
              std::string_view::npos);
    EXPECT_EQ(error.at("details"), (boost::json::object{{"shell", missing.string()}}));
  }
  EXPECT_TRUE(confirming.asked.empty());
  EXPECT_TRUE(state.shellRuns.empty());
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(RouterActingTest, UploadWritesInsideTheAllowedFoldersOnly) {
  const RpcReply reply =
      request("files.upload.begin",
              {{"path", (root / "new/sub/file.bin").string()}, {"data", "AP8A"}, {"sha256", 1}});
  EXPECT_EQ(result(reply), objectOf(R"({"ok": true, "sizeBytes": 3})"));
  std::ifstream in(root / "new/sub/file.bin", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string("\0\xff\0", 3));

  EXPECT_EQ(
      result(request("files.upload.begin", {{"path", (root / "empty").string()}, {"data", ""}})),
      objectOf(R"({"ok": true, "sizeBytes": 0})"));
  EXPECT_EQ(fs::file_size(root / "empty"), 0u);

  testing::TempDir outside{"kelvo-outside"};
  EXPECT_EQ(outcome(request("files.upload.begin",
                            {{"path", (outside.path() / "x").string()}, {"data", "aGk="}})),
            "scope_denied");
  // A sibling sharing the root's name as a prefix is outside.
  EXPECT_EQ(
      outcome(request("files.upload.begin", {{"path", root.string() + "2/x"}, {"data", "aGk="}})),
      "scope_denied");
  EXPECT_TRUE(fs::is_empty(outside.path()));
}

TEST_F(RouterActingTest, ClipboardGetRefusesTextCopiedInAHiddenApplication) {
  pasteboard.copyFromElsewhere("secret");
  // No source seen yet: no hidden check.
  hide({"org.vault"});
  EXPECT_EQ(result(request("clipboard.get", {})), objectOf(R"({"text": "secret"})"));

  clipboardSource = "org.vault";
  const RpcReply refused = request("clipboard.get", {});
  EXPECT_EQ(outcome(refused), "hidden_app_active");

  clipboardSource = "org.example.Editor";
  pasteboard.copyFromElsewhere(std::nullopt);  // an image only
  EXPECT_EQ(result(request("clipboard.get", {})), objectOf(R"({"text": ""})"));
}

TEST_F(RouterActingTest, AppsOpenLaunchesAndWaitsForTheFront) {
  const RpcReply reply = request("apps.open", {{"name", "editor"}, {"bundleId", ""}});
  // Not running, and no entry file has that name.
  EXPECT_EQ(outcome(reply), "invalid_request") << "entry files are named by id, not by name";

  const RpcReply opened = request("apps.open", {{"name", "org.example.Editor"}});
  ASSERT_EQ(outcome(opened), "result") << boost::json::serialize(opened.payload);
  EXPECT_EQ(result(opened),
            objectOf(R"({"ok": true, "bundleId": "org.example.Editor", "name": "Editor"})"));
  EXPECT_EQ(apps.launched(), std::vector<std::string>{"org.example.Editor"});
  EXPECT_EQ(acts, std::vector<std::string>{"conn/Agents Inc"});

  // Running now: found by its name ignoring case, and activated instead of launched again.
  workspace.activate(kTermPid);
  EXPECT_EQ(outcome(request("apps.activate", {{"name", "EDITOR"}})), "result");
  EXPECT_EQ(apps.activated(), std::vector<std::int32_t>{kEditorPid});
  EXPECT_EQ(apps.launched().size(), 1u);
  EXPECT_EQ(workspace.frontmostApplication()->pid, kEditorPid);
}

TEST_F(RouterActingTest, AppsOpenRefusals) {
  struct Case {
    const char* params;
    const char* code;
  };
  hide({"xterm"});
  const Case cases[] = {
      {R"({})", "invalid_request"},
      {R"({"bundleId": "org.missing", "name": "org.example.Editor"})", "invalid_request"},
      {R"({"name": "../../usr/bin/tool"})", "invalid_request"},
      {R"({"name": "sub/org.example.Editor"})", "invalid_request"},
      {R"({"name": ".."})", "invalid_request"},
      {R"({"bundleId": "xterm"})", "hidden_app_active"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    EXPECT_EQ(outcome(request("apps.open", objectOf(c.params))), c.code);
  }
  EXPECT_TRUE(apps.launched().empty());
  EXPECT_TRUE(apps.openedUrls().empty());
  EXPECT_TRUE(acts.empty()) << "refused before the recorder is told";

  // Installed but not running: activation refuses after telling the recorder.
  EXPECT_EQ(outcome(request("apps.activate", {{"bundleId", "org.example.Editor"}})),
            "invalid_request");
  EXPECT_EQ(acts.size(), 1u);
  EXPECT_TRUE(apps.launched().empty());
}

// Brought forward, this program's front window (the consent window, a question panel) would
// take the owner's next keystrokes: by id or by its running name, nothing is opened or activated.
TEST_F(RouterActingTest, ThisProgramIsNeverOpenedNorActivated) {
  const std::string own(platform::kOwnBundleId);
  workspace.setApplications({{.pid = kTermPid, .bundleId = "xterm", .name = "XTerm"},
                             {.pid = 999, .bundleId = own, .name = "Kelvo"}});
  apps.install({own, "Kelvo", ""});
  // Another entry whose command is this program: the build's, an owner's launcher.
  apps.install({"dev.kelvo.agent.build", "Kelvo (build)", "", true});
  workspace.activate(kTermPid);
  const std::pair<const char*, boost::json::object> cases[] = {
      {"apps.activate", {{"bundleId", own}}},
      {"apps.open", {{"bundleId", own}}},
      {"apps.activate", {{"name", "KELVO"}}},
      {"apps.open", {{"bundleId", "dev.kelvo.agent.build"}}},
      // Its own addresses start it, and the start brings its windows forward.
      {"urls.open", {{"url", "kelvo://link?token=abc"}}},
      {"urls.open", {{"url", " KELVO:"}}},
  };
  for (const auto& [method, params] : cases) {
    SCOPED_TRACE(std::string(method) + " " + boost::json::serialize(params));
    EXPECT_EQ(
        boost::json::serialize(request(method, params).payload.at("error")),
        R"({"code":"kelvo_ui_protected","message":"Kelvo's own interface is off limits to the agent"})");
  }
  EXPECT_TRUE(apps.activated().empty());
  EXPECT_TRUE(apps.launched().empty());
  EXPECT_TRUE(acts.empty()) << "refused before the recorder is told";
  EXPECT_EQ(workspace.frontmostApplication()->pid, kTermPid);
}

// While a link offer or a question is on show, nothing an agent opens may come over the window
// that asks: refused as busy, nothing opened or activated, and the recorder is not told.
TEST_F(RouterActingTest, NothingIsOpenedOrActivatedWhileTheOwnerIsAsked) {
  constexpr const char* kBusy =
      R"({"code":"machine_busy","message":"Waiting for the person to answer a confirmation. )"
      R"(Try again after they decide.","details":{}})";
  state.asked = true;
  const std::pair<const char*, boost::json::object> cases[] = {
      {"apps.open", {{"bundleId", "org.example.Editor"}}},
      {"apps.activate", {{"bundleId", "xterm"}}},
      {"urls.open", {{"url", "https://example.com/"}}},
  };
  for (const auto& [method, params] : cases) {
    SCOPED_TRACE(method);
    EXPECT_EQ(boost::json::serialize(request(method, params).payload.at("error")), kBusy);
  }
  EXPECT_TRUE(apps.launched().empty());
  EXPECT_TRUE(apps.activated().empty());
  EXPECT_TRUE(apps.openedUrls().empty());
  EXPECT_TRUE(acts.empty());

  // An offer that comes up while the owner is asked about an address: allowed, it still waits.
  state.asked = false;
  connection().policy.confirmNonHttpUrl = true;
  confirming.whileAsking = [this] { state.asked = true; };
  EXPECT_EQ(boost::json::serialize(
                request("urls.open", {{"url", "mailto:a@example.com"}}).payload.at("error")),
            kBusy);
  EXPECT_TRUE(apps.openedUrls().empty());
}

TEST_F(RouterActingTest, AppThatStaysBehindIsNotFrontmost) {
  apps.setComesToFront(false);
  workspace.activate(kTermPid);
  const RpcReply reply = request("apps.open", {{"bundleId", "org.example.Editor"}});
  const auto& error = reply.payload.at("error").as_object();
  EXPECT_EQ(error.at("code"), "app_not_frontmost");
  EXPECT_EQ(error.at("message"),
            "XTerm is in front, but org.example.Editor was expected. The action was not "
            "performed.");
  EXPECT_EQ(error.at("details"), objectOf(R"({"expected": "org.example.Editor", "actual": "xterm",
                         "actualName": "XTerm"})"));
}

TEST_F(RouterActingTest, ListsLeaveOutHiddenUnnamedAndOwnApplications) {
  workspace.setApplications(
      {{.pid = kTermPid, .bundleId = "xterm", .name = "XTerm", .active = true},
       {.pid = 303, .bundleId = std::nullopt, .name = "nameless"},
       {.pid = 304, .bundleId = "org.vault", .name = "Vault"},
       {.pid = kEditorPid, .bundleId = "org.example.Editor", .name = ""},
       // This program, listed while one of its windows is open.
       {.pid = 999, .bundleId = std::string(platform::kOwnBundleId), .name = "KelvoAgent"}});
  workspace.setWindows(std::vector<platform::WindowEntry>{
      {.id = 1, .pid = 999, .title = "own panel", .frame = {1, 2, 3, 4}},
      {.id = 2, .pid = kTermPid, .title = "", .frame = {10, 20, 300, 200}},
      {.id = 3, .pid = 304, .title = "vault", .frame = {}},
      {.id = 4, .pid = 0, .title = "unknown owner", .frame = {}},
      {.id = 5, .pid = kEditorPid, .title = "doc", .frame = {-5, 0, 1.5, 2}}});
  hide({"org.vault"});

  EXPECT_EQ(result(request("apps.list", {{"junk", 1}})), boost::json::parse(R"([
      {"active": true, "bundleId": "xterm", "name": "XTerm", "pid": 302},
      {"active": false, "bundleId": "org.example.Editor", "name": "", "pid": 301}])"));
  EXPECT_EQ(result(request("windows.list", {})), boost::json::parse(R"([
      {"active": true, "appName": "XTerm", "bundleId": "xterm", "title": "",
       "frame": {"x": 10.0, "y": 20.0, "w": 300.0, "h": 200.0}},
      {"active": false, "appName": "", "bundleId": "org.example.Editor", "title": "doc",
       "frame": {"x": -5.0, "y": 0.0, "w": 1.5, "h": 2.0}}])"));

  workspace.setWindows(std::nullopt);
  EXPECT_EQ(result(request("windows.list", {})), boost::json::array());
}

TEST_F(RouterActingTest, MalformedParametersAreRefusedWithoutSideEffects) {
  const std::string nul("\0", 1);
  const std::string inRoot = (root / "f").string();
  // Asked only if an upload got past its checks.
  connection().policy.confirmFileWrite = true;
  // One byte over the largest upload: its size is known from the Base64 length alone.
  testing::RepeatedText overLimit(139'810'136, 'A');
  boost::json::object tooLarge(overLimit.storage());
  tooLarge["path"] = inRoot;
  tooLarge["data"] = overLimit.take();
  tooLarge["data"].as_string().back() = '=';  // 104,857,601 bytes
  struct Case {
    const char* method;
    boost::json::object params;
    const char* code;
  };
  Case cases[] = {
      {"shell.run", {}, "invalid_request"},
      {"shell.run", {{"command", 5}}, "invalid_request"},
      {"shell.run", {{"command", nullptr}}, "invalid_request"},
      {"shell.run", {{"command", "echo" + nul + "; touch " + inRoot}}, "invalid_request"},
      {"shell.run", {{"command", "touch " + inRoot}, {"cwd", "/tmp" + nul}}, "invalid_request"},
      {"shell.run",
       {{"command", "touch " + inRoot}, {"env", boost::json::object{{"A=B", "1"}}}},
       "invalid_request"},
      // An argument longer than the system takes: the process facility's error.
      {"shell.run", {{"command", "#" + std::string(300000, 'x')}}, "internal_error"},
      {"shell.run", {{"command", "true"}, {"cwd", inRoot + "/missing"}}, "internal_error"},
      // Ill-typed optional values fall back to their defaults.
      {"shell.run",
       {{"command", "true"}, {"timeoutMs", 1e300}, {"cwd", 5}, {"env", "x"}},
       "result"},
      {"shell.run", {{"command", "true"}, {"timeoutMs", -1}}, "result"},
      {"shell.run", {{"command", "true"}, {"timeoutMs", INT64_MAX}}, "result"},
      {"files.upload.begin", {}, "invalid_request"},
      {"files.upload.begin", {{"path", inRoot}}, "invalid_request"},
      {"files.upload.begin", {{"data", "aGk="}}, "invalid_request"},
      {"files.upload.begin", {{"path", 7}, {"data", "aGk="}}, "invalid_request"},
      {"files.upload.begin", {{"path", inRoot}, {"data", 7}}, "invalid_request"},
      {"files.upload.begin", {{"path", inRoot}, {"data", "not base64!"}}, "invalid_request"},
      {"files.upload.begin", {{"path", inRoot}, {"data", "aGk=\n"}}, "invalid_request"},
      {"files.upload.begin", {{"path", inRoot}, {"data", "aGk"}}, "invalid_request"},
      {"files.upload.begin", std::move(tooLarge), "invalid_request"},
      {"files.upload.begin", {{"path", inRoot + nul + "x"}, {"data", "aGk="}}, "invalid_request"},
      {"clipboard.get", {{"anything", boost::json::array{1, 2}}}, "result"},
      {"apps.open", {{"bundleId", 5}, {"name", false}}, "invalid_request"},
      {"apps.activate", {{"name", "x" + nul}}, "invalid_request"},
      {"urls.open", {}, "invalid_request"},
      {"urls.open", {{"url", ""}}, "invalid_request"},
      {"urls.open", {{"url", 5}}, "invalid_request"},
      {"urls.open", {{"url", "https://a" + nul + "b"}}, "invalid_request"},
      {"windows.list", {{"x", nullptr}}, "result"},
      {"apps.list", {{"x", "y"}}, "result"},
  };
  for (Case& c : cases) {
    std::string shown = std::string(c.method);
    for (const auto& [key, value] : c.params) {
      shown += " " + std::string(key) + "=" +
               (value.is_string() ? std::string(value.as_string().subview(0, 60))
                                  : boost::json::serialize(value).substr(0, 60));
    }
    SCOPED_TRACE(shown);
    // Moved, not copied: the large upload's text must stay where it is.
    EXPECT_EQ(outcome(request(c.method, std::move(c.params))), c.code);
  }
  EXPECT_TRUE(confirming.asked.empty()) << "refused before the owner is asked";
  EXPECT_FALSE(fs::exists(inRoot)) << "nothing written, nothing run";
  EXPECT_TRUE(apps.openedUrls().empty());
  EXPECT_TRUE(apps.launched().empty());
}

TEST_F(RouterActingTest, FifthConcurrentShellIsBusy) {
  // Four runs held in the runner directly; the request road sees the runner full.
  const std::string release = (root / "release").string();
  std::vector<std::shared_ptr<bool>> done;
  for (int i = 0; i < 4; ++i) {
    auto finished = std::make_shared<bool>(false);
    done.push_back(finished);
    boost::asio::co_spawn(
        io,
        shell.run({.command = "touch '" + (root / std::to_string(i)).string() +
                              "'; while [[ ! -e '" + release + "' ]]; do sleep 0.02; done"}),
        [finished](std::exception_ptr, ShellResult) { *finished = true; });
  }
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int i = 0; i < 4; ++i) {
    while (!fs::exists(root / std::to_string(i))) {
      ASSERT_LT(std::chrono::steady_clock::now(), limit);
      io.restart();
      io.run_for(std::chrono::milliseconds(20));
    }
  }
  RpcRouter& target = router();
  std::optional<RpcReply> busy;
  boost::asio::co_spawn(io,
                        target.handle(RpcFrame{.id = "b",
                                               .method = "shell.run",
                                               .connectionId = "conn",
                                               .params = {{"command", "true"}},
                                               .agentName = std::nullopt}),
                        [&](std::exception_ptr, RpcReply reply) { busy = std::move(reply); });
  while (!busy) {
    ASSERT_LT(std::chrono::steady_clock::now(), limit);
    io.restart();
    io.run_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(outcome(*busy), "machine_busy");
  std::ofstream(release).put('x');
  for (const auto& finished : done) {
    while (!*finished) {
      ASSERT_LT(std::chrono::steady_clock::now(), limit);
      io.restart();
      io.run_for(std::chrono::milliseconds(20));
    }
  }
}

}  // namespace
}  // namespace kelvo
