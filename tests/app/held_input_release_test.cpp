// A button an agent holds down (a mouse_down without its mouse_up) never outlasts the owner's
// turn: the running program lets go of it when an offer or a question shows, on a pause, when the
// agent's connection goes or loses the input scope, and at quit.
#include <functional>

#include "platform/sim/sim_input_events.hpp"
#include "runtime_fixture.hpp"

namespace kelvo::testing {
namespace {

using Kind = platform::SimInputEvents::Kind;

class HeldInputReleaseTest : public RuntimeTest {
 protected:
  static GrantedConnection granted(const std::string& id) {
    return {.id = id,
            .platformName = "Agents Inc",
            .scopes = {AgentScope::screen, AgentScope::input},
            .policy = {}};
  }

  // Connected, with conn_1 and conn_2 granted the input scope.
  void SetUp() override {
    connection = startConnected();
    ASSERT_TRUE(connection);
    state.grant(granted("conn_1"));
    state.grant(granted("conn_2"));
  }

  // conn_1's agent presses the left button at (100, 100) and leaves it down.
  void holdDown() {
    const std::string id = "down-" + std::to_string(++sent);
    connection->sendText(R"({"id":")" + id +
                         R"(","method":"actions.perform","connectionId":"conn_1","params":)"
                         R"({"actions":[{"type":"mouse_down","x":100,"y":100}]}})");
    ASSERT_TRUE(pumpUntil([&] {
      if (time.pendingWaits() > 0) time.advance(std::chrono::milliseconds(50));
      for (const auto& frame : connection->frames()) {
        if (frame.payload.find(R"(")" + id + R"(")") != std::string::npos) return true;
      }
      return false;
    }));
    const auto posted = backend.inputEvents().events();
    ASSERT_FALSE(posted.empty());
    ASSERT_EQ(posted.back().kind, Kind::press) << "the button did not go down";
  }

  // Whether the last event posted lets the left button go.
  bool letGo() {
    io.poll();
    const auto posted = backend.inputEvents().events();
    return !posted.empty() && posted.back().kind == Kind::release &&
           posted.back().button == platform::InputEvents::Button::left;
  }

  std::optional<FakeConnection> connection;
  int sent = 0;
};

TEST_F(HeldInputReleaseTest, AHeldButtonIsLetGoOfWhenTheOwnersTurnComes) {
  using Asked = AgentState::OwnerQuestion;
  struct Case {
    const char* moment;
    std::function<void()> comes;
    std::function<void()> goes;  // back to a state in which agents may act
    bool letGo;
  };
  const Case cases[] = {
      {"another connection is revoked", [&] { state.revoke("conn_2"); }, [] {}, false},
      {"a link offer shows", [&] { state.setOnShow(Asked::linkOffer, true); },
       [&] { state.setOnShow(Asked::linkOffer, false); }, true},
      {"a question shows", [&] { state.setOnShow(Asked::question, true); },
       [&] { state.setOnShow(Asked::question, false); }, true},
      {"the agents are paused", [&] { state.setPaused(true); }, [&] { state.setPaused(false); },
       true},
      {"its connection loses the input scope",
       [&] { state.setScopes({AgentScope::screen}, "conn_1"); },
       [&] {
         state.setScopes({AgentScope::screen, AgentScope::input}, "conn_1");
       },
       true},
      {"its connection is revoked", [&] { state.revoke("conn_1"); },
       [&] { state.grant(granted("conn_1")); }, true},
      // The program ends without destroying its services.
      {"the program quits", [&] { runtime->closeConnection({}); }, [] {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moment);
    ASSERT_NO_FATAL_FAILURE(holdDown());
    c.comes();
    EXPECT_EQ(letGo(), c.letGo);
    c.goes();
    io.poll();
  }
}

}  // namespace
}  // namespace kelvo::testing
