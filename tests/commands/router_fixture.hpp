#pragma once

// The router over a scripted shared state: an io_context as the main thread, the router on a
// strand of a real thread pool, and a virtual clock that a test may hand to the router: a call
// lets virtual time pass while the router waits on it.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "commands/rpc_router.hpp"
#include "platform/actor_pool.hpp"
#include "platform/hop.hpp"
#include "platform/virtual_clock.hpp"

namespace kelvo {
namespace {

using platform::Task;

// The shared state as the router sees it, scripted by the test. Every call but admission() must
// arrive on the main thread (the test's thread, running the io_context).
class FakeState final : public RouterState {
 public:
  bool paused = false;
  Availability stored = Availability::ready;  // what the readiness check reads
  bool asked = false;                         // a link offer or a question is on show
  std::map<std::string, std::set<AgentScope>> granted;
  // Thrown by updateLiveAgents, to drive a handler failure through the reply builder.
  std::function<void()> failUpdate;
  // One per admission() call: the scope asked about or "-", and whether it came off the main
  // thread.
  std::vector<std::string> checks;
  int checksOnMain = 0;
  std::vector<std::string> revoked;
  std::vector<std::map<std::string, std::string>> renames;
  std::vector<ComputerAgents> liveAgents;
  int offMainCalls = 0;

  Admission admission(std::optional<AgentScope> scope,
                      const std::optional<std::string>& id) override {
    checks.push_back(scope ? std::string(json::rawValue(*scope)) : "-");
    if (std::this_thread::get_id() == mainThread_) ++checksOnMain;
    bool held = !scope;
    if (scope && id) {
      auto found = granted.find(*id);
      held = found != granted.end() && found->second.contains(*scope);
    }
    return Admission{
        .scopeGranted = held, .paused = paused, .availability = stored, .ownerAsked = asked};
  }
  Availability availability() override {
    note({});
    return stored;
  }
  void revoke(const std::string& id) override {
    note({});
    revoked.push_back(id);
  }
  void renameConnections(const std::map<std::string, std::string>& names) override {
    note({});
    renames.push_back(names);
  }
  void updateLiveAgents(ComputerAgents agents) override {
    note({});
    if (failUpdate) failUpdate();
    liveAgents.push_back(std::move(agents));
  }
  void logLooked(const std::optional<std::string>& id,
                 const std::optional<std::string>& agent) override {
    note({});
    looks.push_back(id.value_or("-") + "/" + agent.value_or("-"));
  }
  std::vector<std::string> looks;
  std::optional<ConnectionFacts> connection(const std::optional<std::string>& id) override {
    note({});
    if (!id) return std::nullopt;
    auto found = connections.find(*id);
    if (found == connections.end()) return std::nullopt;
    return found->second;
  }
  void logShellRun(const ConnectionFacts& connection, const ShellRunRecord& run) override {
    note({});
    shellRuns.emplace_back(connection, run);
  }
  void markWorking() override {
    note({});
    ++workingMarks;
  }
  void logActions(const ConnectionFacts& connection, std::span<const InputAction> actions,
                  const std::optional<std::string>& appName,
                  const std::optional<std::string>& agentName) override {
    note({});
    actionLogs.push_back(connection.id + "/" + std::to_string(actions.size()) + "/" +
                         appName.value_or("-") + "/" + agentName.value_or("-"));
  }
  std::map<std::string, ConnectionFacts> connections;
  std::vector<std::pair<ConnectionFacts, ShellRunRecord>> shellRuns;
  int workingMarks = 0;
  std::vector<std::string> actionLogs;  // "connection/count/app/agent"

 private:
  void note(std::string check) {
    if (std::this_thread::get_id() != mainThread_) ++offMainCalls;
    if (!check.empty()) checks.push_back(std::move(check));
  }
  std::thread::id mainThread_ = std::this_thread::get_id();
};

constexpr Permissions kAll{.accessibility = true, .screenRecording = true};
constexpr Permissions kNone{};
constexpr Permissions kNoAccessibility{.accessibility = false, .screenRecording = true};
constexpr Permissions kNoScreenRecording{.accessibility = true, .screenRecording = false};

[[maybe_unused]] boost::json::object objectOf(std::string_view json) {
  return boost::json::parse(json).as_object();
}

class RpcRouterTest : public ::testing::Test {
 protected:
  RpcRouterTest() {
    state.granted["screen+files"] = {AgentScope::screen, AgentScope::files};
    state.granted["input"] = {AgentScope::input};
  }

  RpcRouter& router() {
    if (!router_) {
      router_ = std::make_unique<RpcRouter>(
          RpcRouter::Services{.executor = pool.makeSerialExecutor(),
                              .main = io.get_executor(),
                              .state = state,
                              .permissions =
                                  [this] {
                                    if (std::this_thread::get_id() == mainThread)
                                      ++permissionsOnMain;
                                    if (permissionsFail)
                                      throw std::runtime_error("no permission service");
                                    return permissions;
                                  },
                              .mode = mode,
                              .desktop = desktop,
                              .wall = wall});
    }
    return *router_;
  }

  RpcReply call(std::string method, std::optional<std::string> connectionId = std::nullopt,
                boost::json::object params = {}) {
    return call(RpcFrame{.id = "req-7",
                         .method = std::move(method),
                         .connectionId = std::move(connectionId),
                         .params = std::move(params),
                         .agentName = std::nullopt});
  }
  RpcReply call(RpcFrame frame) {
    auto reply = send(std::move(frame));
    runUntil([&] { return reply->has_value(); });
    EXPECT_TRUE(*reply) << "handle() did not finish";
    return reply->value_or(RpcReply{});
  }

  // Hands `frame` to the router without waiting; the slot holds the reply once the main thread
  // has run far enough (runUntil).
  std::shared_ptr<std::optional<RpcReply>> send(RpcFrame frame) {
    RpcRouter& target = router();
    auto reply = std::make_shared<std::optional<RpcReply>>();
    platform::spawn(io.get_executor(),
                    [&target, reply, frame = std::move(frame), this]() mutable -> Task<> {
                      // A temporary, as the gateway client hands its frames over.
                      RpcReply answer = co_await target.handle(RpcFrame(std::move(frame)));
                      EXPECT_EQ(std::this_thread::get_id(), mainThread)
                          << "the caller resumes on its own executor";
                      *reply = std::move(answer);
                    });
    return reply;
  }

  // Runs the main thread until `done` holds (at most 30 s of real time). While a wait is pending
  // on the virtual clock, it moves on in steps of kTimeStep, each step once the router has
  // parked on its next wait, so waits fall due at their exact virtual times; `letTimePass` false
  // keeps the virtual clock still.
  static constexpr auto kTimeStep = std::chrono::milliseconds(10);
  void runUntil(const std::function<bool()>& done, bool letTimePass = true) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto poll = [this] {
      io.restart();
      io.poll();
    };
    for (;;) {
      poll();
      if (done() || std::chrono::steady_clock::now() >= limit) return;
      if (letTimePass && time.pendingWaits() > 0) {
        time.advance(kTimeStep, poll);
      } else {
        io.restart();
        io.run_for(std::chrono::microseconds(200));  // work on other threads
      }
    }
  }

  // The error code of a reply, or "result" when it carries a result.
  static std::string outcome(const RpcReply& reply) {
    if (reply.payload.contains("result")) return "result";
    return std::string(reply.payload.at("error").at("code").as_string());
  }

  boost::asio::io_context io;
  platform::ActorPool pool{2};
  FakeState state;
  Permissions permissions = kAll;
  bool permissionsFail = false;
  AgentMode mode = AgentMode::connected;
  std::thread::id mainThread = std::this_thread::get_id();
  std::atomic<int> permissionsOnMain = 0;
  RpcRouter::Desktop desktop;
  platform::WallClock* wall = nullptr;
  platform::VirtualTime time;
  std::unique_ptr<RpcRouter> router_;

  void TearDown() override {
    EXPECT_EQ(state.offMainCalls, 0) << "the shared state was used off the main thread";
    EXPECT_EQ(permissionsOnMain, 0) << "the permission test belongs on the router's executor";
  }
};

}  // namespace
}  // namespace kelvo
