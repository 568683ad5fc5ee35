// The router over the real shared state: the preflight reads AgentState, and the service-only
// methods change it.

#include "app/router_state_adapter.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>

#include "app/agent_state_fixture.hpp"
#include "commands/rpc_router.hpp"
#include "platform/actor_pool.hpp"
#include "platform/hop.hpp"
#include "platform/localization.hpp"

namespace kelvo::testing {
namespace {

using platform::Task;

GrantedConnection conn(std::string id, std::string name, std::vector<AgentScope> scopes) {
  return {.id = std::move(id),
          .platformName = std::move(name),
          .scopes = std::move(scopes),
          .policy = {}};
}

boost::json::object objectOf(std::string_view json) {
  return boost::json::parse(json).as_object();
}

class RouterOverAgentStateTest : public AgentStateTest {
 protected:
  RouterStateAdapter& adapter() {
    if (!adapter_) adapter_ = std::make_unique<RouterStateAdapter>(agent(), time.wall());
    return *adapter_;
  }

  RpcRouter& router(AgentMode mode = AgentMode::connected) {
    adapter();
    if (!router_ || router_->mode() != mode) {
      router_ =
          std::make_unique<RpcRouter>(RpcRouter::Services{.executor = pool.makeSerialExecutor(),
                                                          .main = io.get_executor(),
                                                          .state = *adapter_,
                                                          .permissions =
                                                              [] {
                                                                return Permissions{true, true};
                                                              },
                                                          .mode = mode});
    }
    return *router_;
  }

  RpcReply call(std::string method, std::optional<std::string> connectionId = std::nullopt,
                boost::json::object params = {}, AgentMode mode = AgentMode::connected) {
    RpcRouter& target = router(mode);
    std::optional<RpcReply> reply;
    RpcFrame frame{.id = "r1",
                   .method = std::move(method),
                   .connectionId = std::move(connectionId),
                   .params = std::move(params),
                   .agentName = std::nullopt};
    platform::spawn(io.get_executor(),
                    [&]() -> Task<> { reply = co_await target.handle(std::move(frame)); });
    io.restart();
    io.run();
    EXPECT_TRUE(reply);
    return reply.value_or(RpcReply{});
  }

  static std::string code(const RpcReply& reply) {
    if (reply.payload.contains("result")) return "result";
    return std::string(reply.payload.at("error").at("code").as_string());
  }

  platform::ActorPool pool{2};
  std::unique_ptr<RouterStateAdapter> adapter_;
  std::unique_ptr<RpcRouter> router_;
};

TEST_F(RouterOverAgentStateTest, PausedComputerChecksTheScopeFirstInConnectedModeOnly) {
  agent().grant(conn("c1", "Acme", {AgentScope::input}));
  agent().setPaused(true);

  EXPECT_EQ(code(call("screenshot")), "scope_denied");
  EXPECT_EQ(code(call("screenshot", "c1")), "scope_denied");
  EXPECT_EQ(code(call("actions.perform", "c1")), "machine_paused");
  EXPECT_EQ(code(call("screenshot", std::nullopt, {}, AgentMode::cloud)), "machine_paused");
  EXPECT_EQ(code(call("no.such.method", std::nullopt, {}, AgentMode::cloud)), "machine_paused");

  agent().setPaused(false);
  EXPECT_EQ(code(call("connection.grant", "c1")), "scope_denied");
  EXPECT_EQ(code(call("Screenshot")), "invalid_request");

  // The checks read the scopes as changed since, off the main thread.
  agent().setScopes({AgentScope::screen}, "c1");
  EXPECT_EQ(code(call("actions.perform", "c1")), "scope_denied");
  EXPECT_NE(code(call("screenshot", "c1")), "scope_denied");
  agent().revoke("c1");
  EXPECT_EQ(code(call("screenshot", "c1")), "scope_denied");
}

TEST_F(RouterOverAgentStateTest, AScopeIsGrantedOnlyToAKnownConnectionHoldingIt) {
  agent().grant(conn("c1", "A", {AgentScope::screen, AgentScope::shell}));
  const auto granted = [&](std::optional<AgentScope> scope, std::optional<std::string> id) {
    return adapter().admission(scope, id).scopeGranted;
  };
  EXPECT_TRUE(granted(AgentScope::shell, "c1"));
  EXPECT_FALSE(granted(AgentScope::input, "c1"));
  EXPECT_FALSE(granted(AgentScope::screen, "c2"));
  EXPECT_FALSE(granted(AgentScope::screen, std::nullopt));
  EXPECT_TRUE(granted(std::nullopt, std::nullopt)) << "no scope asked about";
  EXPECT_FALSE(agent().connection(std::nullopt));
}

TEST_F(RouterOverAgentStateTest, PauseIsToldBeforeAnUnavailableComputer) {
  struct Case {
    bool paused;
    Availability availability;
    const char* code;  // empty: neither refusal
  };
  for (const Case& c :
       {Case{false, Availability::ready, ""}, Case{true, Availability::ready, "machine_paused"},
        Case{true, Availability::asleep, "machine_paused"},
        Case{false, Availability::noGUISession, "machine_unavailable"},
        Case{false, Availability::screenLocked, "machine_unavailable"},
        Case{false, Availability::asleep, "machine_unavailable"}}) {
    SCOPED_TRACE(std::string(json::rawValue(c.availability)) + (c.paused ? " paused" : ""));
    agent().setPaused(c.paused);
    agent().setAvailability(c.availability);
    const std::string got = code(call("display.info", std::nullopt, {}, AgentMode::cloud));
    if (*c.code == '\0') {
      EXPECT_NE(got, "machine_paused");
      EXPECT_NE(got, "machine_unavailable");
    } else {
      EXPECT_EQ(got, c.code);
    }
  }
}

// The reason is the stored availability that refused, even while the login session alone would
// read as ready (a sleeping computer).
TEST_F(RouterOverAgentStateTest, UnavailableReasonIsTheStoredAvailability) {
  session.setRecord(platform::kReadySessionRecord);
  for (const auto& [stored, reason] : {std::pair{Availability::asleep, "asleep"},
                                       std::pair{Availability::screenLocked, "screen_locked"},
                                       std::pair{Availability::noGUISession, "no_gui_session"}}) {
    SCOPED_TRACE(reason);
    agent().setAvailability(stored);
    EXPECT_EQ(call("display.info").payload.at("error").at("details"),
              objectOf(std::string(R"({"reason": ")") + reason + R"("})"));
  }
}

TEST_F(RouterOverAgentStateTest, ServiceMethodsChangeTheStateWhilePausedAndLocked) {
  agent().grant(conn("c1", "Acme", {AgentScope::screen}));
  agent().grant(conn("c2", "Other", {AgentScope::screen}));
  agent().setPaused(true);
  agent().setAvailability(Availability::screenLocked);

  EXPECT_EQ(code(call("connections.names", std::nullopt, objectOf(R"({"connections": [
      {"connectionId": "c1", "platformName": "  Acme Cloud \n"},
      {"connectionId": "nobody", "platformName": "Ghost"}]})"))),
            "result");
  EXPECT_EQ(agent().connection("c1")->platformName, "Acme Cloud");
  EXPECT_FALSE(agent().connection("nobody"));

  EXPECT_EQ(code(call("connection.revoke", "c1", objectOf(R"({"connectionId": "c2"})"))), "result");
  EXPECT_FALSE(agent().connection("c2"));
  EXPECT_TRUE(agent().connection("c1")) << "the frame's own connection is not revoked";
  EXPECT_EQ(agent().activity().front().summary, L("activity.connectionRevoked"));
  EXPECT_EQ(agent().activity().front().connectionId, "c2");
}

TEST_F(RouterOverAgentStateTest, AgentsUpdateStoresOnlyAChangedPicture) {
  int published = 0;
  agent().signals().liveAgents.connect([&](const ComputerAgents&) { ++published; });
  const boost::json::object picture = objectOf(R"({
      "holder": {"ref": "r1", "name": "Ada", "since": "2025-03-01T10:00:00.250Z"},
      "waiting": [], "paused": []})");

  EXPECT_EQ(code(call("agents.update", std::nullopt, picture)), "result");
  ASSERT_TRUE(agent().liveAgents().holder);
  EXPECT_EQ(agent().liveAgents().holder->name, "Ada");
  EXPECT_EQ(published, 1);

  call("agents.update", std::nullopt, picture);
  EXPECT_EQ(published, 1) << "an equal picture is not stored again";

  EXPECT_EQ(code(call("agents.update", std::nullopt, objectOf(R"({"holder": 3})"))), "result");
  EXPECT_TRUE(agent().liveAgents().isEmpty()) << "a picture that does not read is the empty one";
  EXPECT_EQ(published, 2);
}

}  // namespace
}  // namespace kelvo::testing
