#include "service/gateway_client.hpp"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "platform/hop.hpp"
#include "platform/localization.hpp"
#include "platform/virtual_clock.hpp"
#include "service/network_context.hpp"
#include "support/fake_service.hpp"
#include "support/test_certificates.hpp"

namespace kelvo {
namespace {

using namespace std::chrono_literals;
using testing::FakeConnection;
using testing::FakeFrame;
using testing::FakeService;
using testing::FakeTls;
using State = GatewayConnectionState;
using Case = GatewayConnectionState::Case;

// The text frames a connection received, as JSON objects (others skipped).
std::vector<boost::json::object> textFrames(const FakeConnection& connection) {
  std::vector<boost::json::object> out;
  for (const FakeFrame& f : connection.frames()) {
    if (f.kind != FakeFrame::Kind::Text) continue;
    boost::system::error_code ec;
    boost::json::value v = boost::json::parse(f.payload, ec);
    if (!ec && v.is_object()) out.push_back(v.as_object());
  }
  return out;
}

bool isHeartbeat(const boost::json::object& frame) {
  const auto* method = frame.if_contains("method");
  return method && *method == "heartbeat" && !frame.contains("id");
}

std::size_t countOf(const FakeConnection& connection, FakeFrame::Kind kind) {
  std::size_t n = 0;
  for (const FakeFrame& f : connection.frames()) n += f.kind == kind;
  return n;
}

// The client on an io_context that the test thread runs, every timer on
// virtual time, the socket on the network thread against a fake service.
class GatewayClientTest : public ::testing::Test {
 protected:
  void TearDown() override { destroyClient(); }

  GatewayClientSettings settingsFor(const FakeService& service) {
    GatewayClientSettings s;
    s.gatewayURL = service.baseUrl();
    s.appVersion = "1.2.3";
    s.onState = [this](const State& state) { states_.push_back(state); };
    s.heartbeat = [this]() -> platform::Task<std::optional<HeartbeatReport>> {
      ++heartbeats_;
      HeartbeatReport report;
      report.appVersion = "1.2.3";
      report.computerName = "test-host";
      co_return report;
    };
    s.randomFactor = [this] { return factor_; };
    return s;
  }

  GatewayClient& start(GatewayClientSettings settings) {
    destroyClient();
    states_.clear();
    heartbeats_ = 0;
    client_ = std::make_unique<GatewayClient>(network_, io_.get_executor(), time_.continuous(),
                                              time_.wall(), std::move(settings));
    return *client_;
  }
  GatewayClient& start(const FakeService& service) { return start(settingsFor(service)); }

  void destroyClient() {
    release();
    if (!client_) return;
    client_.reset();
    io_.poll();
  }

  // A handler that answers {"id", "result": method}, and holds each request
  // while `hold_` is set until release().
  GatewayRequestHandler handler() {
    return [this](RpcFrame frame) -> platform::Task<std::optional<RpcReply>> {
      handled_.push_back(frame);
      log_.push_back("start " + frame.id);
      if (hold_) co_await gate_.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
      log_.push_back("end " + frame.id);
      co_return successReply(frame.id, boost::json::value(frame.method));
    };
  }
  void release() {
    hold_ = false;
    gate_.cancel();
    io_.poll();
  }

  // Runs the client's executor until `done` holds; bounded in real time, for
  // results that depend on socket I/O.
  bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
      io_.poll();
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      io_.run_one_for(5ms);
    }
  }
  bool waitForState(Case c) {
    return pumpUntil([&] { return !states_.empty() && states_.back().is(c); });
  }
  bool waitForFrames(const FakeConnection& connection, std::size_t count) {
    return pumpUntil([&] { return connection.frames().size() >= count; });
  }
  bool waitForTextFrames(const FakeConnection& connection, std::size_t count) {
    return pumpUntil([&] { return textFrames(connection).size() >= count; });
  }
  // The fake service's waits, while the client's executor runs.
  std::optional<FakeConnection> connectionAt(const FakeService& service, std::size_t index = 0) {
    std::optional<FakeConnection> found;
    pumpUntil([&] { return (found = service.waitForConnection(index, 0ms)).has_value(); });
    return found;
  }
  bool ended(const FakeConnection& connection) {
    return pumpUntil([&] { return connection.waitForEnd(0ms); });
  }
  // On an open socket: until the heartbeat loop waits again (its last send
  // completed), beside the ping loop's wait. The 15 s count from there.
  bool waitForHeartbeatWait() {
    return pumpUntil([&] { return time_.pendingWaits() == 2; });
  }

  void advance(platform::Duration by) {
    time_.advance(by, [this] { io_.poll(); });
    io_.poll();
  }

  // Connects and waits for the first sign of life (the first heartbeat sent).
  std::optional<FakeConnection> connectLive(FakeService& service, std::size_t index = 0) {
    client_->connect("tok-1", handler());
    auto connection = connectionAt(service, index);
    if (!connection || !waitForState(Case::connected)) return std::nullopt;
    return connection;
  }

  platform::Duration delayOf(const State& retrying) {
    return retrying.nextAttempt() - time_.wall().now();
  }

  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{
      io_.get_executor()};
  platform::VirtualTime time_;
  NetworkContext network_;  // after the clock its upgrade deadlines run on

  std::vector<State> states_;
  int heartbeats_ = 0;
  double factor_ = 1.0;
  std::vector<RpcFrame> handled_;
  std::vector<std::string> log_;
  bool hold_ = false;
  boost::asio::steady_timer gate_{io_, boost::asio::steady_timer::time_point::max()};
  std::unique_ptr<GatewayClient> client_;
};

TEST_F(GatewayClientTest, UpgradeCarriesTokenAndVersionAndTheFirstHeartbeatGoesOutAtOnce) {
  FakeService service;
  GatewayClientSettings settings = settingsFor(service);
  settings.gatewayURL = service.baseUrl() + "gw";
  GatewayClient& client = start(std::move(settings));
  client.reconnectNow();  // before any connect: nothing
  io_.poll();
  EXPECT_TRUE(states_.empty());

  client.connect("tok-1", handler());
  auto connection = connectionAt(service);
  ASSERT_TRUE(connection);
  const testing::FakeUpgrade upgrade = connection->upgrade();
  EXPECT_EQ(upgrade.target, "/gw/machines/connect");
  EXPECT_EQ(upgrade.header("authorization"), "Bearer tok-1");
  EXPECT_EQ(upgrade.header("x-kelvo-app-version"), "1.2.3");

  // No virtual time passes: the heartbeat is not waited for, and its completed
  // send is the first sign of life.
  ASSERT_TRUE(waitForState(Case::connected));
  ASSERT_TRUE(waitForFrames(*connection, 1));
  const auto frames = textFrames(*connection);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(isHeartbeat(frames[0]));
  EXPECT_EQ(frames[0].at("params").at("computerName"), "test-host");
  EXPECT_EQ(heartbeats_, 1);
  EXPECT_EQ(states_, (std::vector<State>{State::connecting(), State::connected()}));
  EXPECT_EQ(client.state(), State::connected());
}

TEST_F(GatewayClientTest, TheFirstHeartbeatIsHandedOverBeforeTheUpgradeCompletes) {
  FakeService service;
  service.stallUpgrades(true);
  GatewayClient& client = start(service);
  client.connect("tok-1", handler());
  ASSERT_TRUE(pumpUntil([&] { return service.upgrades().size() == 1; }));
  io_.poll();
  EXPECT_EQ(heartbeats_, 1);
  EXPECT_EQ(states_, (std::vector<State>{State::connecting()}));
}

TEST_F(GatewayClientTest, RejectedTokenAndRequiredUpdateAreNotRetried) {
  const struct {
    const char* name;
    int refuseStatus;  // 0: accept, then close with the code and reason
    int closeCode;
    const char* closeReason;
    Case expected;
  } cases[] = {
      {"HTTP 401", 401, 0, "", Case::tokenRejected},
      {"HTTP 426", 426, 0, "", Case::updateRequired},
      {"close 4401", 0, 4401, "app_update_required", Case::tokenRejected},
      {"close reason", 0, 1008, "client app_update_required", Case::updateRequired},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService service;
    if (c.refuseStatus != 0) service.refuseUpgrades(c.refuseStatus, R"({"error":"no"})");
    GatewayClient& client = start(service);
    client.connect("tok-1", handler());
    if (c.refuseStatus == 0) {
      auto connection = connectionAt(service);
      ASSERT_TRUE(connection);
      connection->close(c.closeCode, c.closeReason);
    }
    ASSERT_TRUE(waitForState(c.expected));
    const std::vector<State> before = states_;

    advance(10min);
    client.reconnectNow();
    io_.poll();
    EXPECT_EQ(states_, before) << "no new attempt";

    client.connect("tok-1", handler());
    io_.poll();
    ASSERT_GT(states_.size(), before.size());
    EXPECT_EQ(states_[before.size()], State::connecting()) << "connect() starts again";
  }
}

TEST_F(GatewayClientTest, OtherFailuresAreRetriedWithTheirReason) {
  // A port that is taken but not listening: connections to it are refused.
  boost::asio::ip::tcp::socket taken(io_);
  taken.open(boost::asio::ip::tcp::v4());
  taken.bind({boost::asio::ip::address_v4::loopback(), 0});
  const std::string refusingUrl =
      "ws://127.0.0.1:" + std::to_string(taken.local_endpoint().port()) + "/";

  const struct {
    const char* name;
    bool nobodyListening;
    std::function<void(FakeService&)> setUp;
    std::function<void(FakeConnection&)> end;  // on the accepted connection
    std::string reason;
  } cases[] = {
      {"HTTP 500", false, [](FakeService& s) { s.refuseUpgrades(500, "{}"); }, nullptr,
       L("gateway.httpStatus", 500)},
      {"upper-case reason", false, nullptr,
       [](FakeConnection& c) { c.close(1000, "APP_UPDATE_REQUIRED"); }, L("gateway.reason.closed")},
      {"dropped", false, nullptr, [](FakeConnection& c) { c.drop(); }, L("gateway.reason.lost")},
      {"nobody listening", true, nullptr, nullptr, L("gateway.reason.unreachable")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService service;
    if (c.setUp) c.setUp(service);
    GatewayClientSettings settings = settingsFor(service);
    if (c.nobodyListening) settings.gatewayURL = refusingUrl;
    GatewayClient& client = start(std::move(settings));
    client.connect("tok-1", handler());
    if (c.end) {
      auto connection = connectionAt(service);
      ASSERT_TRUE(connection);
      ASSERT_TRUE(waitForState(Case::connected));
      c.end(*connection);
    }
    ASSERT_TRUE(waitForState(Case::retrying));
    EXPECT_EQ(states_.back().reason(), c.reason);
    EXPECT_EQ(delayOf(states_.back()), 1s) << "the first attempt after a sign of life";
  }
}

class GatewayBackoffTest : public GatewayClientTest,
                           public ::testing::WithParamInterface<double> {};

TEST_P(GatewayBackoffTest, DelaysGrowToThirtySecondsAndRestartAfterASignOfLife) {
  factor_ = GetParam();
  const auto delay = [&](double seconds) {
    return std::chrono::round<platform::Duration>(std::chrono::duration<double>(seconds * factor_));
  };
  FakeService service;
  service.refuseUpgrades(503, "{}");
  GatewayClient& client = start(service);
  client.connect("tok-1", handler());

  for (double base : {1, 2, 4, 8, 16, 30, 30}) {
    SCOPED_TRACE(base);
    ASSERT_TRUE(waitForState(Case::retrying));
    EXPECT_EQ(delayOf(states_.back()), delay(base));
    const std::size_t before = states_.size();
    advance(delay(base) - 1ms);
    EXPECT_EQ(states_.size(), before) << "too early";
    advance(1ms);
    ASSERT_GT(states_.size(), before);
    EXPECT_EQ(states_[before], State::connecting());
  }

  // The next attempt succeeds; the failure after it starts from 1 s again.
  ASSERT_TRUE(waitForState(Case::retrying));
  service.acceptUpgrades();
  advance(delay(30));
  auto connection = connectionAt(service);
  ASSERT_TRUE(connection);
  ASSERT_TRUE(waitForState(Case::connected));
  connection->drop();
  ASSERT_TRUE(waitForState(Case::retrying));
  EXPECT_EQ(delayOf(states_.back()), delay(1));

  // stop() during the delay: no socket when it ends.
  client.stop();
  io_.poll();
  advance(1min);
  EXPECT_EQ(states_.back(), State::notLinked());
  EXPECT_EQ(service.upgrades().size(), 9u);
}

INSTANTIATE_TEST_SUITE_P(RandomFactor, GatewayBackoffTest, ::testing::Values(1.0, 1.3));

TEST_F(GatewayClientTest, ReconnectNowReplacesALiveSocketAndStopEndsIt) {
  FakeService service;
  GatewayClient& client = start(service);
  auto first = connectLive(service);
  ASSERT_TRUE(first);

  client.reconnectNow();
  ASSERT_TRUE(ended(*first));
  const auto frames = first->frames();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back().kind, FakeFrame::Kind::Close);
  EXPECT_EQ(frames.back().closeCode, 1001);

  auto second = connectionAt(service, 1);
  ASSERT_TRUE(second);
  ASSERT_TRUE(waitForState(Case::connected));
  EXPECT_EQ(states_, (std::vector<State>{State::connecting(), State::connected(),
                                         State::connecting(), State::connected()}));
  EXPECT_EQ(heartbeats_, 2) << "each socket starts with a heartbeat";

  client.stop();
  client.stop();
  ASSERT_TRUE(ended(*second));
  io_.poll();
  EXPECT_EQ(std::vector<State>(states_.end() - 2, states_.end()),
            (std::vector<State>{State::notLinked(), State::notLinked()}));
  EXPECT_EQ(second->frames().back().closeCode, 1001);
  client.reconnectNow();  // stopped: nothing
  advance(1min);
  EXPECT_EQ(states_.size(), 6u);
  EXPECT_EQ(heartbeats_, 2) << "no heartbeats without a socket";
}

TEST_F(GatewayClientTest, ARequestOfAReplacedSocketChangesNothing) {
  FakeService service;
  GatewayClient& client = start(service);
  auto first = connectLive(service);
  ASSERT_TRUE(first);

  hold_ = true;
  first->sendText(R"({"id":"r1","method":"a"})");
  first->sendText(R"({"id":"r2","method":"b"})");
  ASSERT_TRUE(pumpUntil([&] { return handled_.size() == 1; }));

  // The replacement fails: the client waits 1 s to retry.
  service.refuseUpgrades(500, "{}");
  client.reconnectNow();
  ASSERT_TRUE(waitForState(Case::retrying));
  EXPECT_EQ(delayOf(states_.back()), 1s);
  ASSERT_TRUE(ended(*first));

  // The old request ends: no reply (no socket), no sign of life, and the
  // request queued behind it on the old socket is not handled.
  release();
  EXPECT_EQ(log_, (std::vector<std::string>{"start r1", "end r1"}));
  EXPECT_TRUE(states_.back().is(Case::retrying));
  for (const auto& frame : textFrames(*first)) EXPECT_TRUE(isHeartbeat(frame));

  const std::size_t before = states_.size();
  advance(1s);
  ASSERT_TRUE(pumpUntil([&] { return states_.size() == before + 2; }));
  EXPECT_EQ(states_[before], State::connecting());
  ASSERT_TRUE(states_.back().is(Case::retrying));
  EXPECT_EQ(delayOf(states_.back()), 2s) << "the attempt count went on";
  EXPECT_EQ(handled_.size(), 1u);
}

TEST_F(GatewayClientTest, OneRequestAtATimeWhileHeartbeatsGoOn) {
  FakeService service;
  start(service);
  auto connection = connectLive(service);
  ASSERT_TRUE(connection);
  advance(5s);  // the first ping; its pong reaches the client before "a"
  ASSERT_TRUE(pumpUntil([&] { return countOf(*connection, FakeFrame::Kind::Ping) == 1; }));

  hold_ = true;
  connection->sendText(R"({"id":"a","method":"slow"})");
  connection->sendText(R"({"id":"b","method":"next"})");
  // The client's socket answers this ping only after reading "b".
  connection->ping("after-b");
  ASSERT_TRUE(pumpUntil([&] { return countOf(*connection, FakeFrame::Kind::Pong) == 1; }));
  io_.poll();
  EXPECT_EQ(log_, (std::vector<std::string>{"start a"}));

  advance(10s);
  EXPECT_EQ(heartbeats_, 2);
  ASSERT_TRUE(waitForTextFrames(*connection, 2));
  ASSERT_TRUE(waitForHeartbeatWait());
  advance(15s);
  EXPECT_EQ(heartbeats_, 3);
  ASSERT_TRUE(waitForTextFrames(*connection, 3));
  EXPECT_EQ(log_, (std::vector<std::string>{"start a"}));
  EXPECT_TRUE(states_.back().is(Case::connected));

  release();
  ASSERT_TRUE(waitForTextFrames(*connection, 5));
  EXPECT_EQ(log_, (std::vector<std::string>{"start a", "end a", "start b", "end b"}));
  std::vector<std::string> replies;
  for (const auto& frame : textFrames(*connection)) {
    if (isHeartbeat(frame)) continue;
    replies.push_back(boost::json::serialize(frame));
  }
  EXPECT_EQ(replies, (std::vector<std::string>{R"({"id":"a","result":"slow"})",
                                               R"({"id":"b","result":"next"})"}));
}

TEST_F(GatewayClientTest, MalformedFramesAreDroppedAndTheLoopGoesOn) {
  FakeService service;
  start(service);
  auto connection = connectLive(service);
  ASSERT_TRUE(connection);

  const std::string deep = std::string(R"({"id":"deep","method":"m","params":)") +
                           std::string(10000, '[') + std::string(10000, ']') + "}";
  for (const std::string& text : {
           std::string("{"),
           std::string(R"({"method":"m"})"),
           std::string(R"({"id":"1"})"),
           std::string(R"({"id":2,"method":"m"})"),
           std::string(R"({"id":"3","method":null})"),
           std::string("[1,2]"),
           std::string(R"("text")"),
           std::string(R"({"id":"4","method":"m"} trailing)"),
           deep,
       }) {
    connection->sendText(text);
  }
  connection->sendBinary(R"({"id":"bin","method":"m"})");
  connection->sendText(R"({"id":"ok","method":"m","params":[1],"agent":{"ref":"x"}})");

  ASSERT_TRUE(pumpUntil([&] { return !handled_.empty(); }));
  ASSERT_TRUE(waitForTextFrames(*connection, 2));
  ASSERT_EQ(handled_.size(), 1u);
  EXPECT_EQ(handled_[0].id, "ok");
  EXPECT_TRUE(handled_[0].params.empty());
  EXPECT_FALSE(handled_[0].agentName);
  const auto frames = textFrames(*connection);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1].at("id"), "ok");
  EXPECT_TRUE(states_.back().is(Case::connected));
}

TEST_F(GatewayClientTest, PingsFiveSecondsAfterOpeningThenTwentyAfterEachPong) {
  FakeService service;
  GatewayClient& client = start(service);
  auto connection = connectLive(service);
  ASSERT_TRUE(connection);
  // A frame sent now arrives after any ping already started.
  const auto pingsBeforeMarker = [&](int n) -> std::optional<std::size_t> {
    client.sendEvent(MachineEventType::paused, std::nullopt);
    if (!waitForTextFrames(*connection, static_cast<std::size_t>(n))) return std::nullopt;
    return countOf(*connection, FakeFrame::Kind::Ping);
  };

  advance(5s - 1ms);
  EXPECT_EQ(pingsBeforeMarker(2), 0u);
  advance(1ms);
  ASSERT_TRUE(pumpUntil([&] { return countOf(*connection, FakeFrame::Kind::Ping) == 1; }));
  // The service answered the ping before this request, so the client has its
  // pong once the request is handled.
  connection->sendText(R"({"id":"m","method":"marker"})");
  ASSERT_TRUE(pumpUntil([&] { return handled_.size() == 1; }));

  advance(20s - 1ms);
  EXPECT_EQ(pingsBeforeMarker(5), 1u);  // + a reply and a heartbeat at 15 s
  advance(1ms);
  ASSERT_TRUE(pumpUntil([&] { return countOf(*connection, FakeFrame::Kind::Ping) == 2; }));
  EXPECT_TRUE(states_.back().is(Case::connected));
}

TEST_F(GatewayClientTest, AMissingPongDropsTheSocketAfterFifteenSeconds) {
  FakeService service;
  service.answerPings(false);
  GatewayClient& client = start(service);
  auto connection = connectLive(service);
  ASSERT_TRUE(connection);

  advance(5s);
  ASSERT_TRUE(pumpUntil([&] { return countOf(*connection, FakeFrame::Kind::Ping) == 1; }));
  advance(15s - 1ms);
  client.sendEvent(MachineEventType::resumed, std::nullopt);
  ASSERT_TRUE(waitForTextFrames(*connection, 3)) << "still open just before the time-out";
  EXPECT_TRUE(states_.back().is(Case::connected));

  advance(1ms);
  ASSERT_TRUE(waitForState(Case::retrying));
  EXPECT_EQ(states_.back().reason(), L("gateway.reason.closed"));
  EXPECT_TRUE(ended(*connection));
}

TEST_F(GatewayClientTest, SendsGoToTheCurrentSocketOnly) {
  FakeService service;
  GatewayClient& client = start(service);
  client.send(boost::json::object{{"event", "paused"}, {"data", boost::json::object{}}});
  client.sendEvent(MachineEventType::resumed, std::nullopt);  // no socket: gone
  auto connection = connectLive(service);
  ASSERT_TRUE(connection);

  boost::json::object data;
  data["accepted"] = boost::json::array{"q1"};
  data["declined"] = boost::json::array{};
  client.sendEvent(MachineEventType::queuedCommandsACK, "c1", data);
  boost::json::object notJson;
  notJson["bad"] = "\xff";
  client.send(notJson);  // cannot be written: dropped
  client.send(boost::json::object{{"event", "paused"}, {"data", boost::json::object{}}});
  ASSERT_TRUE(waitForTextFrames(*connection, 3));
  const auto frames = textFrames(*connection);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_TRUE(isHeartbeat(frames[0]));
  EXPECT_EQ(boost::json::value(frames[1]),
            boost::json::parse(R"({"event":"queued_commands_ack","connectionId":"c1",
                                   "data":{"accepted":["q1"],"declined":[]}})"));
  EXPECT_EQ(boost::json::value(frames[2]), boost::json::parse(R"({"event":"paused","data":{}})"));
}

TEST_F(GatewayClientTest, AServiceFloodingRequestsIsDropped) {
  FakeService service;
  GatewayClientSettings settings = settingsFor(service);
  settings.maxQueuedBytes = 100;
  start(std::move(settings));
  auto connection = connectLive(service);
  ASSERT_TRUE(connection);

  hold_ = true;
  const std::string filler(40, 'x');
  for (int i = 0; i < 4; ++i) {
    connection->sendText(R"({"id":")" + std::to_string(i) + R"(","method":")" + filler + "\"}");
  }
  ASSERT_TRUE(waitForState(Case::retrying));
  EXPECT_EQ(handled_.size(), 1u);
  EXPECT_TRUE(ended(*connection));
}

TEST_F(GatewayClientTest, ConnectsOverTlsWithTheTrustedCertificateOnly) {
  for (FakeTls tls : {FakeTls::Trusted, FakeTls::Untrusted}) {
    SCOPED_TRACE(tls == FakeTls::Trusted ? "trusted" : "untrusted");
    FakeService service(tls);
    GatewayClientSettings settings = settingsFor(service);
    ASSERT_EQ(settings.gatewayURL.rfind("wss://", 0), 0u);
    settings.extraCaFile = testing::testCertificates().caFile;
    start(std::move(settings));
    client_->connect("tok-1", handler());
    if (tls == FakeTls::Trusted) {
      auto connection = connectionAt(service);
      ASSERT_TRUE(connection);
      ASSERT_TRUE(waitForState(Case::connected));
      EXPECT_EQ(connection->upgrade().header("authorization"), "Bearer tok-1");
      connection->sendText(R"({"id":"t","method":"m"})");
      ASSERT_TRUE(waitForTextFrames(*connection, 2));
      EXPECT_EQ(textFrames(*connection)[1].at("id"), "t");
    } else {
      ASSERT_TRUE(waitForState(Case::retrying));
      EXPECT_EQ(states_.back().reason(), L("gateway.reason.secure"));
    }
  }
}

}  // namespace
}  // namespace kelvo
