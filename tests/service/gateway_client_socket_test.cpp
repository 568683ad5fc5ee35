// The gateway client end to end: the real WebSocket and TLS against the fake service, timers on
// virtual time.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/json/parse.hpp>

#include "platform/localization.hpp"
#include "service/gateway_end_to_end.hpp"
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
  // results that depend on socket I/O, generously: it ends as soon as `done` holds.
  bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = 60s) {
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

 public:
  // The road of the shared end-to-end cases (gateway_end_to_end.hpp).
  GatewayClient& begin() {
    destroyClient();
    live_.reset();
    service_ = std::make_unique<FakeService>();
    return start(*service_);
  }
  void refuseNext(int status) { service_->refuseUpgrades(status, "{}"); }
  void unreachableNext() {
    // A port that is taken but not listening: connections to it are refused.
    taken_.emplace(io_);
    taken_->open(boost::asio::ip::tcp::v4());
    taken_->bind({boost::asio::ip::address_v4::loopback(), 0});
    GatewayClientSettings settings = settingsFor(*service_);
    settings.gatewayURL = "ws://127.0.0.1:" + std::to_string(taken_->local_endpoint().port()) + "/";
    start(std::move(settings));
  }
  void silentPongs() { service_->answerPings(false); }
  void connect() { client_->connect("tok-1", handler()); }
  bool accept() {
    live_ = connectionAt(*service_);
    return live_ && waitForState(Case::connected);
  }
  std::string upgradeHeader(const std::string& lowerName) {
    return live_->upgrade().header(lowerName);
  }
  void serviceSends(std::string text) { live_->sendText(std::move(text)); }
  void serviceCloses(int code, std::string reason) { live_->close(code, std::move(reason)); }
  void serviceDrops() { live_->drop(); }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    if (!live_) return out;
    for (const FakeFrame& f : live_->frames()) {
      if (f.kind == FakeFrame::Kind::text) out.push_back(f.payload);
    }
    return out;
  }
  int pings() { return live_ ? static_cast<int>(countOf(*live_, FakeFrame::Kind::ping)) : 0; }
  bool eventually(const std::function<bool()>& done) { return pumpUntil(done); }
  // The client's socket answers a ping only after reading what came before it.
  bool readAll() {
    const std::size_t pongs = countOf(*live_, FakeFrame::Kind::pong);
    live_->ping("read-all");
    return pumpUntil([&] { return countOf(*live_, FakeFrame::Kind::pong) > pongs; });
  }
  bool heartbeatWaits() { return waitForHeartbeatWait(); }
  bool droppedByClient() { return ended(*live_); }

 protected:
  std::unique_ptr<FakeService> service_;
  std::optional<FakeConnection> live_;
  std::optional<boost::asio::ip::tcp::socket> taken_;
};

INSTANTIATE_TYPED_TEST_SUITE_P(RealSocket, GatewayEndToEndTest,
                               ::testing::Types<GatewayClientSocketTest>);

TEST_F(GatewayClientSocketTest, TheUpgradeGoesToTheMachinesPathBelowTheGatewayAddress) {
  FakeService service;
  GatewayClientSettings settings = settingsFor(service);
  settings.gatewayURL = service.baseUrl() + "gw";
  start(std::move(settings));
  client_->connect("tok-1", handler());
  auto connection = connectionAt(service);
  ASSERT_TRUE(connection);
  EXPECT_EQ(connection->upgrade().target, "/gw/machines/connect");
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
