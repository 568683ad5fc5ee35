// The router's entry: preflight order, the dispatch table's own answers, the service-only
// handlers and the reply envelope, over a scripted shared state.

#include "commands/rpc_router.hpp"

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "platform/actor_pool.hpp"
#include "protocol/queue_offer_inbox.hpp"
#include "protocol/request_params.hpp"
#include "router_fixture.hpp"

namespace kelvo {
namespace {

struct PreflightCase {
  const char* name;
  AgentMode mode;
  bool paused;
  Availability stored;
  std::optional<std::string> connection;
  Permissions permissions;
  std::string method;
  std::string expected;  // error code, or "result"
};

TEST_F(RpcRouterTest, PreflightChecksInOrder) {
  using enum AgentMode;
  using enum Availability;
  const std::optional<std::string> none;
  const std::string screen = "screen+files", input = "input", ghost = "not-granted";
  const PreflightCase cases[] = {
      // Scope comes first, and only in connected mode.
      {"ungranted screenshot while paused", connected, true, ready, none, kAll, "screenshot",
       "scope_denied"},
      {"same frame in cloud mode", cloud, true, ready, none, kAll, "screenshot", "machine_paused"},
      {"same frame in vm mode", vm, true, ready, none, kAll, "screenshot", "machine_paused"},
      {"unknown connection", connected, false, ready, ghost, kNone, "screenshot", "scope_denied"},
      {"connection lacks the scope", connected, false, ready, input, kNone, "screenshot",
       "scope_denied"},
      {"granted but paused", connected, true, ready, screen, kAll, "screenshot", "machine_paused"},
      // Pause before availability, both before the permission.
      {"paused and locked", connected, true, screenLocked, screen, kNone, "cursor.position",
       "machine_paused"},
      {"locked", connected, false, screenLocked, screen, kNone, "ui.tree", "machine_unavailable"},
      {"asleep", cloud, false, asleep, none, kAll, "apps.list", "machine_unavailable"},
      // The permission the scope needs.
      {"screen without screen recording", connected, false, ready, screen, kNoScreenRecording,
       "windows.list", "permission_missing"},
      {"cloud still needs screen recording", cloud, false, ready, none, kNoScreenRecording,
       "screenshot", "permission_missing"},
      {"input without accessibility", connected, false, ready, input, kNoAccessibility,
       "actions.perform", "permission_missing"},
      {"input in vm mode", vm, false, ready, none, kNoAccessibility, "urls.open",
       "permission_missing"},
      // Methods that no handler serves pass the same checks first.
      {"unknown method while paused", connected, true, ready, none, kNone, "no.such.method",
       "machine_paused"},
      {"unknown method while locked", connected, false, noGUISession, none, kNone, "no.such.method",
       "machine_unavailable"},
      {"unknown method when ready", connected, false, ready, none, kNone, "no.such.method",
       "invalid_request"},
      {"capital letter is another method", connected, false, ready, none, kNone, "Screenshot",
       "invalid_request"},
      {"empty method", connected, false, ready, none, kNone, "", "invalid_request"},
      {"upload chunk without files scope", connected, false, ready, input, kAll,
       "files.upload.chunk", "scope_denied"},
      {"upload chunk with files scope", connected, false, ready, screen, kNone,
       "files.upload.chunk", "invalid_request"},
      {"upload end in cloud mode", cloud, false, ready, none, kNone, "files.upload.end",
       "invalid_request"},
      {"upload chunk while paused", connected, true, ready, screen, kAll, "files.upload.chunk",
       "machine_paused"},
      // The grant is refused after the readiness check, in every mode.
      {"grant", connected, false, ready, none, kNone, "connection.grant", "scope_denied"},
      {"grant in cloud mode", cloud, false, ready, none, kNone, "connection.grant", "scope_denied"},
      {"grant while paused", connected, true, ready, none, kNone, "connection.grant",
       "machine_paused"},
      {"grant while locked", cloud, false, screenLocked, screen, kNone, "connection.grant",
       "machine_unavailable"},
      // No scope: no connection and no permission needed, but readiness is.
      {"permissions without a connection", connected, false, ready, none, kNone, "permissions.get",
       "result"},
      {"permissions while paused", connected, true, ready, none, kNone, "permissions.get",
       "machine_paused"},
      {"display info while paused", connected, true, ready, none, kNone, "display.info",
       "machine_paused"},
  };
  for (const PreflightCase& row : cases) {
    SCOPED_TRACE(row.name);
    FakeState fresh;
    fresh.granted = state.granted;
    fresh.paused = row.paused;
    fresh.stored = row.stored;
    state = fresh;
    permissions = row.permissions;
    mode = row.mode;
    router_.reset();
    EXPECT_EQ(outcome(call(row.method, row.connection)), row.expected);
  }
}

TEST_F(RpcRouterTest, ChecksReadTheStateOnceAndOffTheMainThread) {
  call("screenshot");  // connected, no connection id
  call("screenshot", "screen+files");
  call("display.info");
  mode = AgentMode::cloud;
  router_.reset();
  call("screenshot");
  EXPECT_EQ(state.checks, (std::vector<std::string>{"screen", "screen", "-", "-"}))
      << "the method's scope in connected mode only, one reading per request";
  EXPECT_EQ(state.checksOnMain, 0);
}

TEST_F(RpcRouterTest, ServiceMethodsSkipEveryCheck) {
  for (const AgentMode each : {AgentMode::connected, AgentMode::cloud}) {
    SCOPED_TRACE(json::rawValue(each));
    state = FakeState{};
    state.paused = true;
    state.stored = Availability::screenLocked;
    permissions = kNone;
    permissionsFail = true;  // not even asked
    mode = each;
    router_.reset();

    const RpcReply revoked =
        call("connection.revoke", std::nullopt, objectOf(R"({"connectionId": "c9"})"));
    EXPECT_EQ(revoked.payload, objectOf(R"({"id": "req-7", "result": {"ok": true}})"));
    const RpcReply renamed = call("connections.names", std::nullopt, objectOf(R"({
        "connections": [{"connectionId": "c1", "platformName": "Acme"}]})"));
    EXPECT_EQ(renamed.payload.at("result"), objectOf(R"({"ok": true})"));
    const RpcReply updated = call("agents.update", "unknown", objectOf(R"({
        "holder": {"ref": "r1", "name": "Ada", "since": "2025-03-01T10:00:00.250Z"},
        "waiting": [], "paused": []})"));
    EXPECT_EQ(updated.payload.at("result"), objectOf(R"({"ok": true})"));

    EXPECT_TRUE(state.checks.empty());
    EXPECT_EQ(state.revoked, std::vector<std::string>{"c9"});
    ASSERT_EQ(state.renames.size(), 1u);
    EXPECT_EQ(state.renames[0], (std::map<std::string, std::string>{{"c1", "Acme"}}));
    ASSERT_EQ(state.liveAgents.size(), 1u);
    // The main thread is handed the decoded picture.
    ASSERT_TRUE(state.liveAgents[0].holder);
    EXPECT_EQ(state.liveAgents[0].holder->name, "Ada");
  }
}

TEST_F(RpcRouterTest, RevokeUsesOnlyTheStringParameter) {
  call("connection.revoke", "frame-connection");
  call("connection.revoke", "frame-connection", objectOf(R"({"connectionId": 5})"));
  EXPECT_TRUE(state.revoked.empty()) << "the frame's own connection id is not revoked";
  const RpcReply reply =
      call("connection.revoke", std::nullopt, objectOf(R"({"connectionId": ""})"));
  EXPECT_EQ(reply.payload.at("result"), objectOf(R"({"ok": true})"));
  EXPECT_EQ(state.revoked, std::vector<std::string>{""}) << "the state decides what an id means";
}

TEST_F(RpcRouterTest, ConnectionNamesReadsTheListLeniently) {
  const RpcReply reply = call("connections.names", std::nullopt, objectOf(R"({"connections": [
      {"connectionId": "c1", "platformName": "First"},
      {"connectionId": "c2"},
      {"platformName": "No id"},
      {"connectionId": 3, "platformName": "Number id"},
      {"connectionId": "c4", "platformName": null},
      {"connectionId": "c1", "platformName": "Second"},
      {"connectionId": "c5", "platformName": "", "extra": true}]})"));
  EXPECT_EQ(outcome(reply), "result");
  ASSERT_EQ(state.renames.size(), 1u);
  EXPECT_EQ(state.renames[0], (std::map<std::string, std::string>{{"c1", "Second"}, {"c5", ""}}));

  call("connections.names", std::nullopt, objectOf(R"({"connections": []})"));
  ASSERT_EQ(state.renames.size(), 2u);
  EXPECT_TRUE(state.renames[1].empty()) << "an empty list still answers ok";
}

TEST_F(RpcRouterTest, ConnectionNamesRefusesABadList) {
  for (const char* params : {
           R"({})",
           R"({"connections": null})",
           R"({"connections": {"connectionId": "c1", "platformName": "A"}})",
           R"({"connections": [{"connectionId": "c1", "platformName": "A"}, "c2"]})",
           R"({"connections": [[]]})",
       }) {
    SCOPED_TRACE(params);
    const RpcReply reply = call("connections.names", std::nullopt, objectOf(params));
    EXPECT_EQ(reply.payload.at("error"),
              objectOf(R"({"code": "invalid_request", "message": "Invalid request"})"));
  }
  EXPECT_TRUE(state.renames.empty()) << "nothing is renamed from a list that is refused";
}

TEST_F(RpcRouterTest, PermissionsGetReportsTheProvider) {
  permissions = kNoAccessibility;
  EXPECT_EQ(call("permissions.get").payload, objectOf(R"({"id": "req-7",
                         "result": {"screenRecording": true, "accessibility": false}})"));
  permissions = kNoScreenRecording;
  EXPECT_EQ(call("permissions.get").payload.at("result"),
            objectOf(R"({"screenRecording": false, "accessibility": true})"));
}

TEST_F(RpcRouterTest, PermissionMissingNamesThePermissionToGrant) {
  struct Case {
    Permissions granted;
    const char* method;
    const char* connection;
    const char* permission;
  } cases[] = {
      {kNoScreenRecording, "cursor.position", "screen+files", "screenRecording"},
      {kNoAccessibility, "actions.perform", "input", "accessibility"},
      // Both missing: screen recording is asked for first, whatever the scope.
      {kNone, "actions.perform", "input", "screenRecording"},
      {kNone, "screenshot", "screen+files", "screenRecording"},
  };
  // The message says what is missing on this desktop.
  const std::map<std::string, std::string> messages = {
      {"accessibility", "The accessibility bus is not available on this computer"},
      {"screenRecording", "The screen of this computer cannot be captured"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.method);
    permissions = row.granted;
    const RpcReply reply = call(row.method, row.connection);
    boost::json::object expected = objectOf(R"({"code": "permission_missing"})");
    expected["message"] = messages.at(row.permission);
    expected["details"] = {{"permission", row.permission}};
    EXPECT_EQ(reply.payload.at("error"), expected);
  }
}

TEST_F(RpcRouterTest, UnavailableGivesTheAvailabilityThatRefused) {
  const std::pair<Availability, const char*> cases[] = {
      {Availability::asleep, "asleep"},
      {Availability::screenLocked, "screen_locked"},
      {Availability::noGUISession, "no_gui_session"},
  };
  for (const auto& [stored, reason] : cases) {
    SCOPED_TRACE(reason);
    state.stored = stored;
    const RpcReply reply = call("display.info");
    EXPECT_EQ(reply.payload.at("error"), objectOf(std::string(R"({
        "code": "machine_unavailable", "message": "This computer is unavailable right now",
        "details": {"reason": ")") + reason + R"("}})"));
  }
}

TEST_F(RpcRouterTest, RefusalsWithoutDetailsHaveOnlyCodeAndMessage) {
  state.paused = true;
  EXPECT_EQ(call("display.info").payload, objectOf(R"({"id": "req-7",
                         "error": {"code": "machine_paused", "message": "The agent is paused"}})"));
  state.paused = false;
  EXPECT_EQ(call("screenshot").payload.at("error"), objectOf(R"({
      "code": "scope_denied",
      "message": "The connection does not have the required permission"})"));
}

TEST_F(RpcRouterTest, HandlerFailuresBecomeReplies) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    const char* error;
  } cases[] = {
      {"detailed refusal without details",
       [] { throw DetailedAgentError(AgentError::hiddenAppActive, "Safari is hidden"); },
       R"({"code": "hidden_app_active", "message": "Safari is hidden", "details": {}})"},
      {"detailed refusal keeps its own details",
       [] {
         throw DetailedAgentError(AgentError::machineUnavailable, "No screen",
                                  {{"display", "none"}});
       },
       R"({"code": "machine_unavailable", "message": "No screen",
           "details": {"display": "none"}})"},
      {"refusal", [] { refuse(AgentError::machineBusy); },
       R"({"code": "machine_busy", "message": "Another control session is in progress"})"},
      {"refusal with details worked out for it", [] { refuse(AgentError::machineUnavailable); },
       R"({"code": "machine_unavailable", "message": "This computer is unavailable right now",
           "details": {"reason": "screen_locked"}})"},
      {"missing parameter", [] { throw protocol::InvalidRequest(); },
       R"({"code": "invalid_request", "message": "Invalid request"})"},
      {"platform failure", [] { throw std::runtime_error("capture failed: /home/ada"); },
       R"({"code": "internal_error", "message": "Internal error"})"},
      {"anything thrown", [] { throw 42; },
       R"({"code": "internal_error", "message": "Internal error"})"},
  };
  state.stored = Availability::screenLocked;
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    state.failUpdate = row.fail;
    const RpcReply reply = call("agents.update");
    EXPECT_EQ(reply.payload,
              (boost::json::object{{"id", "req-7"}, {"error", objectOf(row.error)}}));
  }
}

TEST_F(RpcRouterTest, AFailingPermissionTestIsAnInternalError) {
  permissionsFail = true;
  EXPECT_EQ(call("screenshot", "screen+files").payload.at("error"),
            objectOf(R"({"code": "internal_error", "message": "Internal error"})"));
}

TEST_F(RpcRouterTest, TheFrameIdIsCopiedAsItArrived) {
  const RpcReply reply = call(RpcFrame{.id = "ünï 42 ",
                                       .method = "permissions.get",
                                       .connectionId = std::nullopt,
                                       .params = {},
                                       .agentName = "Ada"});
  EXPECT_EQ(reply.payload.at("id"), "ünï 42 ");
}

TEST_F(RpcRouterTest, QueueOfferHandsTheOfferToTheInboxOffTheMainThread) {
  std::vector<QueuedCommandsOffer> delivered;
  std::vector<bool> onMain;
  QueueOfferInbox::setHandler([&](const QueuedCommandsOffer& offer) {
    delivered.push_back(offer);
    onMain.push_back(std::this_thread::get_id() == mainThread);
  });
  const RpcReply accepted = call("queue.offer", std::nullopt, objectOf(R"({
      "connectionId": "c1", "platformName": "Acme",
      "commands": [{"commandId": "q1", "type": "shell.run"}]})"));
  const RpcReply broken = call("queue.offer", "c1", objectOf(R"({"connectionId": "c1",
      "commands": [{"commandId": "q1", "type": "shell.run"}, {"commandId": ""}]})"));
  state.paused = true;
  const RpcReply paused = call("queue.offer", std::nullopt, objectOf(R"({
      "connectionId": "c1", "commands": []})"));
  QueueOfferInbox::setHandler({});

  EXPECT_EQ(accepted.payload, objectOf(R"({"id": "req-7", "result": {"received": true}})"));
  EXPECT_EQ(broken.payload.at("error"),
            objectOf(R"({"code": "internal_error", "message": "Internal error"})"))
      << "parameters that are no offer are not the agent's invalid request";
  EXPECT_EQ(outcome(paused), "machine_paused") << "the usual checks come first";
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0],
            (QueuedCommandsOffer{"c1", "Acme", {{"q1", "shell.run", "shell.run", std::nullopt}}}));
  EXPECT_EQ(onMain, std::vector<bool>{false}) << "delivered on the router's executor";
}

// Rows whose handlers come with later work answer as unknown methods after the checks. Remove a
// row here when its handler lands.
TEST_F(RpcRouterTest, RowsNotServedYetAnswerInvalidRequest) {
  state.granted["all"] = {AgentScope::screen, AgentScope::input, AgentScope::shell,
                          AgentScope::files, AgentScope::clipboard};
  for (const char* method :
       {"display.info", "screenshot", "actions.perform", "cursor.position", "ui.tree", "shell.run",
        "clipboard.get", "clipboard.set", "apps.open", "apps.activate", "apps.list", "windows.list",
        "urls.open", "files.download", "files.upload.begin"}) {
    EXPECT_EQ(outcome(call(method, "all")), "invalid_request") << method;
  }
}

TEST_F(RpcRouterTest, ARouterNeedsAPermissionsProvider) {
  EXPECT_THROW(RpcRouter(RpcRouter::Services{.executor = pool.makeSerialExecutor(),
                                             .main = io.get_executor(),
                                             .state = state,
                                             .permissions = {},
                                             .mode = AgentMode::connected}),
               std::invalid_argument);
}

}  // namespace
}  // namespace kelvo
