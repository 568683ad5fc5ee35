// The gateway client end to end: the real WebSocket and TLS against the fake service, timers on
// virtual time.
#include <boost/asio/ip/tcp.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "platform/localization.hpp"
#include "service/gateway_client_fixture.hpp"
#include "service/network_context.hpp"
#include "support/fake_service.hpp"
#include "support/test_certificates.hpp"

namespace kelvo {
namespace {

using testing::FakeConnection;
using testing::FakeFrame;
using testing::FakeService;
using testing::FakeTls;

// The text frames a connection received, as JSON objects (others skipped).
std::vector<boost::json::object> textFrames(const FakeConnection& connection) {
  std::vector<boost::json::object> out;
  for (const FakeFrame& f : connection.frames()) {
    if (f.kind != FakeFrame::Kind::text) continue;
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

// The socket on the network thread against a fake service.
class GatewayClientSocketTest : public GatewayClientFixture {
 protected:
  GatewayClientSettings settingsFor(const FakeService& service) {
    return GatewayClientFixture::settingsFor(service.baseUrl());
  }
  std::unique_ptr<GatewayClient> make(GatewayClientSettings settings) override {
    return std::make_unique<GatewayClient>(network_, io_.get_executor(), time_.continuous(),
                                           time_.wall(), std::move(settings));
  }
  GatewayClient& start(const FakeService& service) { return start(settingsFor(service)); }
  using GatewayClientFixture::start;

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

  // Connects and waits for the first sign of life (the first heartbeat sent).
  std::optional<FakeConnection> connectLive(FakeService& service, std::size_t index = 0) {
    client_->connect("tok-1", handler());
    auto connection = connectionAt(service, index);
    if (!connection || !waitForState(Case::connected)) return std::nullopt;
    return connection;
  }

  NetworkContext network_;  // after the clock its upgrade deadlines run on
};

TEST_F(GatewayClientSocketTest, UpgradeCarriesTokenAndVersionAndTheFirstHeartbeatGoesOutAtOnce) {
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

TEST_F(GatewayClientSocketTest, OtherFailuresAreRetriedWithTheirReason) {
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

TEST_F(GatewayClientSocketTest, OneRequestAtATimeWhileHeartbeatsGoOn) {
  FakeService service;
  start(service);
  auto connection = connectLive(service);
  ASSERT_TRUE(connection);
  advance(5s);  // the first ping; its pong reaches the client before "a"
  ASSERT_TRUE(pumpUntil([&] { return countOf(*connection, FakeFrame::Kind::ping) == 1; }));

  hold_ = true;
  connection->sendText(R"({"id":"a","method":"slow"})");
  connection->sendText(R"({"id":"b","method":"next"})");
  // The client's socket answers this ping only after reading "b".
  connection->ping("after-b");
  ASSERT_TRUE(pumpUntil([&] { return countOf(*connection, FakeFrame::Kind::pong) == 1; }));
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

TEST_F(GatewayClientSocketTest, AMissingPongDropsTheSocketAfterFifteenSeconds) {
  FakeService service;
  service.answerPings(false);
  GatewayClient& client = start(service);
  auto connection = connectLive(service);
  ASSERT_TRUE(connection);

  advance(5s);
  ASSERT_TRUE(pumpUntil([&] { return countOf(*connection, FakeFrame::Kind::ping) == 1; }));
  advance(15s - 1ms);
  client.sendEvent(MachineEventType::resumed, std::nullopt);
  ASSERT_TRUE(waitForTextFrames(*connection, 3)) << "still open just before the time-out";
  EXPECT_TRUE(states_.back().is(Case::connected));

  advance(1ms);
  ASSERT_TRUE(waitForState(Case::retrying));
  EXPECT_EQ(states_.back().reason(), L("gateway.reason.closed"));
  EXPECT_TRUE(ended(*connection));
}

TEST_F(GatewayClientSocketTest, AnUnansweredUpgradeIsGivenUpAfterItsOwnTimeOut) {
  FakeService service;
  service.stallUpgrades(true);
  GatewayClient& client = start(service);
  client.connect("tok-1", handler());
  ASSERT_TRUE(pumpUntil([&] { return service.upgrades().size() == 1; }));
  // Nothing else (a ping waiting for the upgrade, say) may end the attempt first.
  advance(GatewayClient::kUpgradeTimeout - 1ms);
  EXPECT_EQ(states_, std::vector<State>{State::connecting()});
  advance(1ms);
  ASSERT_TRUE(waitForState(Case::retrying));
  EXPECT_EQ(states_.size(), 2u);
  EXPECT_EQ(states_.back().reason(), L("gateway.reason.timeout"));
  EXPECT_EQ(service.upgrades().size(), 1u);
}

// A message one byte over the limit ends the socket with the close code that says so, on the
// wire, not as a reset.
TEST_F(GatewayClientSocketTest, AMessageOverTheLimitIsClosedWith1009) {
  FakeService service;
  GatewayClientSettings settings = settingsFor(service);
  settings.maxRequestBytes = 64 * 1024;
  start(std::move(settings));
  auto connection = connectLive(service);
  ASSERT_TRUE(connection);
  connection->sendText(std::string(64 * 1024 + 1, 'x'));
  ASSERT_TRUE(waitForState(Case::retrying));
  EXPECT_EQ(states_.back().reason(), L("gateway.reason.protocol"));
  ASSERT_TRUE(ended(*connection));
  std::vector<int> closeCodes;
  for (const FakeFrame& f : connection->frames()) {
    if (f.kind == FakeFrame::Kind::close) closeCodes.push_back(f.closeCode);
  }
  EXPECT_EQ(closeCodes, std::vector<int>{1009});
}

TEST_F(GatewayClientSocketTest, ConnectsOverTlsWithTheTrustedCertificateOnly) {
  for (FakeTls tls : {FakeTls::trusted, FakeTls::untrusted}) {
    SCOPED_TRACE(tls == FakeTls::trusted ? "trusted" : "untrusted");
    FakeService service(tls);
    GatewayClientSettings settings = settingsFor(service);
    ASSERT_EQ(settings.gatewayURL.rfind("wss://", 0), 0u);
    settings.extraCaFile = testing::testCertificates().caFile;
    start(std::move(settings));
    client_->connect("tok-1", handler());
    if (tls == FakeTls::trusted) {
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
