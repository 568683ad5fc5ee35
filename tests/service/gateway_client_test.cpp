// The gateway client over in-memory sockets: one io_context, virtual time, no threads.
#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/parse.hpp>

#include "platform/localization.hpp"
#include "service/gateway_end_to_end.hpp"
#include "support/memory_socket.hpp"

namespace kelvo {
namespace {

using testing::MemorySocketPeer;
using Kind = WebSocketFailureKind;

boost::json::value parsed(const std::string& text) {
  return boost::json::parse(text);
}

bool isHeartbeat(const std::string& text) {
  const boost::json::value frame = parsed(text);
  const auto* method = frame.as_object().if_contains("method");
  return method && *method == "heartbeat" && !frame.as_object().contains("id");
}

// The messages a socket carried that are not heartbeats.
std::vector<std::string> withoutHeartbeats(const MemorySocketPeer& socket) {
  std::vector<std::string> out;
  for (const std::string& text : socket.sent) {
    if (!isHeartbeat(text)) out.push_back(text);
  }
  return out;
}

class GatewayClientTest : public GatewayClientFixture {
 protected:
  GatewayClientSettings settings() { return settingsFor("wss://gateway.test/v1/"); }
  std::unique_ptr<GatewayClient> make(GatewayClientSettings s) override {
    return std::make_unique<GatewayClient>(sockets_.factory(), io_.get_executor(),
                                           time_.continuous(), time_.wall(), std::move(s));
  }
  GatewayClient& start() { return GatewayClientFixture::start(settings()); }
  using GatewayClientFixture::start;

  MemorySocketPeer& socket(std::size_t index) { return *sockets_.peers.at(index); }

  // Connects, and the service accepts: the first heartbeat's completed send is the sign of life.
  MemorySocketPeer& connectLive() {
    client_->connect("tok-1", handler());
    io_.poll();
    MemorySocketPeer& live = sockets_.last();
    live.accept();
    io_.poll();
    EXPECT_TRUE(states_.back().is(Case::connected));
    return live;
  }

 public:
  // The road of the shared end-to-end cases (gateway_end_to_end.hpp).
  GatewayClient& begin() {
    refuseNext_.reset();
    unreachableNext_ = false;
    silentPongs_ = false;
    return start();
  }
  void refuseNext(int status) { refuseNext_ = status; }
  void unreachableNext() { unreachableNext_ = true; }
  void silentPongs() { silentPongs_ = true; }
  void connect() {
    client_->connect("tok-1", handler());
    io_.poll();
    if (refuseNext_) sockets_.last().refuse(*std::exchange(refuseNext_, std::nullopt));
    if (std::exchange(unreachableNext_, false)) sockets_.last().fail(Kind::unreachable);
  }
  bool accept() {
    MemorySocketPeer& live = sockets_.last();
    if (silentPongs_) live.answerPingsAtOnce = false;
    live.accept();
    io_.poll();
    return states_.back().is(Case::connected);
  }
  std::string upgradeHeader(std::string_view lowerName) {
    for (const auto& [key, value] : sockets_.last().options.headers) {
      if (std::ranges::equal(key, lowerName, [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == b;
          })) {
        return value;
      }
    }
    return {};
  }
  void serviceSends(std::string text) { sockets_.last().receive(std::move(text)); }
  void serviceCloses(int code, std::string reason) {
    sockets_.last().closeFromService(code, std::move(reason));
  }
  void serviceDrops() { sockets_.last().fail(Kind::lost); }
  std::vector<std::string> texts() { return sockets_.last().sent; }
  int pings() { return sockets_.last().pings; }
  bool eventually(const std::function<bool()>& done) {
    io_.poll();
    return done();
  }
  bool readAll() {
    io_.poll();
    return true;
  }
  bool heartbeatWaits() { return true; }
  bool droppedByClient() { return sockets_.last().cancelled; }

 protected:
  testing::MemorySockets sockets_;
  std::optional<int> refuseNext_;
  bool unreachableNext_ = false;
  bool silentPongs_ = false;
};

INSTANTIATE_TYPED_TEST_SUITE_P(MemorySocket, GatewayEndToEndTest,
                               ::testing::Types<GatewayClientTest>);

TEST_F(GatewayClientTest, TheSocketsOptionsAndTheFirstHeartbeatWaitingForTheUpgrade) {
  GatewayClient& client = start();
  client.reconnectNow();  // before any connect: nothing
  io_.poll();
  EXPECT_TRUE(sockets_.peers.empty());

  client.connect("tok-1", handler());
  io_.poll();
  ASSERT_EQ(sockets_.peers.size(), 1u);
  MemorySocketPeer& socket = sockets_.last();
  EXPECT_TRUE(socket.openCalled);
  EXPECT_EQ(socket.url, "wss://gateway.test/v1/machines/connect");
  EXPECT_EQ(socket.options.upgradeTimeout, GatewayClient::kUpgradeTimeout);
  EXPECT_EQ(socket.options.maxMessageBytes, kMaxRequestFrameBytes);
  // Handed over at once, written once the upgrade completes.
  EXPECT_EQ(heartbeats_, 1);
  EXPECT_TRUE(socket.sent.empty());
  EXPECT_EQ(states_, std::vector<State>{State::connecting()});

  socket.accept();
  io_.poll();
  ASSERT_EQ(socket.sent.size(), 1u);
  EXPECT_TRUE(isHeartbeat(socket.sent[0]));
}

TEST_F(GatewayClientTest, RejectedTokenAndRequiredUpdateAreNotRetried) {
  const struct {
    const char* name;
    std::function<void(MemorySocketPeer&)> end;
    Case expected;
  } cases[] = {
      {"HTTP 401", [](MemorySocketPeer& s) { s.refuse(401); }, Case::tokenRejected},
      {"HTTP 426", [](MemorySocketPeer& s) { s.refuse(426); }, Case::updateRequired},
      {"close 4401",
       [](MemorySocketPeer& s) {
         s.accept();
         s.closeFromService(4401, "app_update_required");
       },
       Case::tokenRejected},
      {"close reason",
       [](MemorySocketPeer& s) {
         s.accept();
         s.closeFromService(1008, "client app_update_required");
       },
       Case::updateRequired},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GatewayClient& client = start();
    client.connect("tok-1", handler());
    io_.poll();
    c.end(sockets_.last());
    io_.poll();
    ASSERT_TRUE(states_.back().is(c.expected));
    const std::vector<State> before = states_;
    const std::size_t socketsBefore = sockets_.peers.size();

    advance(10min);
    client.reconnectNow();
    io_.poll();
    EXPECT_EQ(states_, before) << "no new attempt";
    EXPECT_EQ(sockets_.peers.size(), socketsBefore);

    client.connect("tok-1", handler());
    io_.poll();
    ASSERT_GT(states_.size(), before.size());
    EXPECT_EQ(states_[before.size()], State::connecting()) << "connect() starts again";
  }
}

TEST_F(GatewayClientTest, AnUntrustedServiceIsRetriedAsNotSecure) {
  start();
  client_->connect("tok-1", handler());
  io_.poll();
  sockets_.last().fail(Kind::tls);
  io_.poll();
  ASSERT_TRUE(states_.back().is(Case::retrying));
  EXPECT_EQ(states_.back().reason(), L("gateway.reason.secure"));
  EXPECT_EQ(delayOf(states_.back()), 1s) << "the first attempt";
}

class GatewayBackoffTest : public GatewayClientTest,
                           public ::testing::WithParamInterface<double> {};

TEST_P(GatewayBackoffTest, DelaysGrowToThirtySecondsAndRestartAfterASignOfLife) {
  factor_ = GetParam();
  const auto delay = [&](double seconds) {
    return std::chrono::round<platform::Duration>(std::chrono::duration<double>(seconds * factor_));
  };
  GatewayClient& client = start();
  client.connect("tok-1", handler());
  io_.poll();

  for (double base : {1, 2, 4, 8, 16, 30, 30}) {
    SCOPED_TRACE(base);
    sockets_.last().refuse(503);
    io_.poll();
    ASSERT_TRUE(states_.back().is(Case::retrying));
    EXPECT_EQ(delayOf(states_.back()), delay(base));
    const std::size_t before = sockets_.peers.size();
    advance(delay(base) - 1ms);
    EXPECT_EQ(sockets_.peers.size(), before) << "too early";
    advance(1ms);
    ASSERT_EQ(sockets_.peers.size(), before + 1);
    EXPECT_EQ(states_.back(), State::connecting());
  }

  // This attempt succeeds; the failure after it starts from 1 s again.
  sockets_.last().accept();
  io_.poll();
  ASSERT_TRUE(states_.back().is(Case::connected));
  sockets_.last().fail(Kind::lost);
  io_.poll();
  ASSERT_TRUE(states_.back().is(Case::retrying));
  EXPECT_EQ(delayOf(states_.back()), delay(1));

  // stop() during the delay: no socket when it ends.
  client.stop();
  io_.poll();
  advance(1min);
  EXPECT_EQ(states_.back(), State::notLinked());
  EXPECT_EQ(sockets_.peers.size(), 8u);
}

INSTANTIATE_TEST_SUITE_P(RandomFactor, GatewayBackoffTest, ::testing::Values(1.0, 1.3));

// A socket that showed a sign of life and was dropped right after is no failure in a row, even
// when the socket reports both in one go: the retry after it waits 1 s, not the next step up.
// (A service dropping each connection once it had the first heartbeat: otherwise five such drops
// in a row wait 16 s.)
TEST_F(GatewayClientTest, ASignOfLifeJustBeforeTheDropRestartsTheCount) {
  const std::pair<const char*, std::function<void(MemorySocketPeer&)>> signs[] = {
      {"the first heartbeat's send completed", [](MemorySocketPeer& s) { s.accept(); }},
      {"a pong",
       [this](MemorySocketPeer& s) {
         s.answerPingsAtOnce = false;
         s.accept();
         io_.poll();
         advance(GatewayClient::kFirstPingDelay);
         ASSERT_EQ(s.pings, 1);
         s.answerPings();
       }},
      {"a message",
       [](MemorySocketPeer& s) {
         s.accept();
         s.receive("{}");
       }},
  };
  for (const auto& [sign, show] : signs) {
    SCOPED_TRACE(sign);
    GatewayClientSettings s = settings();
    // Only the sign under test: no heartbeat unless that is the sign.
    if (std::string_view(sign).find("heartbeat") == std::string_view::npos) s.heartbeat = {};
    GatewayClient& client = start(std::move(s));
    client.connect("tok-1", handler());
    io_.poll();
    sockets_.last().refuse(503);
    io_.poll();
    ASSERT_EQ(delayOf(states_.back()), 1s);
    advance(1s);
    MemorySocketPeer& next = sockets_.last();
    show(next);
    next.fail(Kind::lost);
    io_.poll();
    ASSERT_TRUE(states_.back().is(Case::retrying));
    EXPECT_EQ(delayOf(states_.back()), 1s);
  }
}

TEST_F(GatewayClientTest, ReconnectNowReplacesALiveSocketAndStopEndsIt) {
  GatewayClient& client = start();
  MemorySocketPeer& first = connectLive();

  client.reconnectNow();
  io_.poll();
  EXPECT_EQ(first.closeCode, 1001);
  ASSERT_EQ(sockets_.peers.size(), 2u);
  MemorySocketPeer& second = socket(1);
  second.accept();
  io_.poll();
  EXPECT_EQ(states_, (std::vector<State>{State::connecting(), State::connected(),
                                         State::connecting(), State::connected()}));
  EXPECT_EQ(heartbeats_, 2) << "each socket starts with a heartbeat";

  client.stop();
  client.stop();
  io_.poll();
  EXPECT_EQ(std::vector<State>(states_.end() - 2, states_.end()),
            (std::vector<State>{State::notLinked(), State::notLinked()}));
  EXPECT_EQ(second.closeCode, 1001);
  client.reconnectNow();  // stopped: nothing
  advance(1min);
  EXPECT_EQ(states_.size(), 6u);
  EXPECT_EQ(sockets_.peers.size(), 2u);
  EXPECT_EQ(heartbeats_, 2) << "no heartbeats without a socket";
}

TEST_F(GatewayClientTest, ARequestOfAReplacedSocketChangesNothing) {
  GatewayClient& client = start();
  MemorySocketPeer& first = connectLive();

  hold_ = true;
  first.receive(R"({"id":"r1","method":"a"})");
  first.receive(R"({"id":"r2","method":"b"})");
  io_.poll();
  ASSERT_EQ(handled_.size(), 1u);

  // The replacement is refused: the client waits 1 s to retry.
  client.reconnectNow();
  io_.poll();
  socket(1).refuse(500);
  io_.poll();
  ASSERT_TRUE(states_.back().is(Case::retrying));
  EXPECT_EQ(delayOf(states_.back()), 1s);
  EXPECT_EQ(first.closeCode, 1001);

  // The old request ends: no reply (no socket), no sign of life, and the request queued behind it
  // on the old socket is not handled.
  release();
  EXPECT_EQ(log_, (std::vector<std::string>{"start r1", "end r1"}));
  EXPECT_TRUE(states_.back().is(Case::retrying));
  EXPECT_TRUE(withoutHeartbeats(first).empty());

  advance(1s);
  socket(2).refuse(500);
  io_.poll();
  ASSERT_TRUE(states_.back().is(Case::retrying));
  EXPECT_EQ(delayOf(states_.back()), 2s) << "the attempt count went on";
  EXPECT_EQ(handled_.size(), 1u);
}

TEST_F(GatewayClientTest, MalformedFramesAreDroppedAndTheLoopGoesOn) {
  start();
  MemorySocketPeer& socket = connectLive();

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
    socket.receive(text);
  }
  socket.receiveBinary(R"({"id":"bin","method":"m"})");
  socket.receive(R"({"id":"ok","method":"m","params":[1],"agent":{"ref":"x"}})");
  io_.poll();

  ASSERT_EQ(handled_.size(), 1u);
  EXPECT_EQ(handled_[0].id, "ok");
  EXPECT_TRUE(handled_[0].params.empty());
  EXPECT_FALSE(handled_[0].agentName);
  EXPECT_EQ(withoutHeartbeats(socket), std::vector<std::string>{R"({"id":"ok","result":"m"})"});
  EXPECT_TRUE(states_.back().is(Case::connected));
}

TEST_F(GatewayClientTest, PingsFiveSecondsAfterOpeningThenTwentyAfterEachPong) {
  start();
  MemorySocketPeer& socket = connectLive();
  socket.answerPingsAtOnce = false;

  advance(5s - 1ms);
  EXPECT_EQ(socket.pings, 0);
  advance(1ms);
  EXPECT_EQ(socket.pings, 1);
  // The next one counts from the pong, not from the ping.
  advance(3s);
  socket.answerPings();
  io_.poll();
  advance(20s - 1ms);
  EXPECT_EQ(socket.pings, 1);
  advance(1ms);
  EXPECT_EQ(socket.pings, 2);
  EXPECT_TRUE(states_.back().is(Case::connected));
}

TEST_F(GatewayClientTest, SendsGoToTheCurrentSocketOnly) {
  GatewayClient& client = start();
  client.send(boost::json::object{{"event", "paused"}, {"data", boost::json::object{}}});
  client.sendEvent(MachineEventType::resumed, std::nullopt);  // no socket: gone
  io_.poll();
  MemorySocketPeer& socket = connectLive();

  boost::json::object data;
  data["accepted"] = boost::json::array{"q1"};
  data["declined"] = boost::json::array{};
  client.sendEvent(MachineEventType::queuedCommandsACK, "c1", data);
  boost::json::object notJson;
  notJson["bad"] = "\xff";
  client.send(notJson);  // cannot be written: dropped
  client.send(boost::json::object{{"event", "paused"}, {"data", boost::json::object{}}});
  io_.poll();
  const auto sent = withoutHeartbeats(socket);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(parsed(sent[0]), parsed(R"({"event":"queued_commands_ack","connectionId":"c1",
                                        "data":{"accepted":["q1"],"declined":[]}})"));
  EXPECT_EQ(parsed(sent[1]), parsed(R"({"event":"paused","data":{}})"));
}

TEST_F(GatewayClientTest, AServiceFloodingRequestsIsDropped) {
  GatewayClientSettings s = settings();
  s.maxQueuedBytes = 100;
  start(std::move(s));
  MemorySocketPeer& socket = connectLive();

  hold_ = true;
  const std::string filler(40, 'x');
  for (int i = 0; i < 4; ++i) {
    socket.receive(R"({"id":")" + std::to_string(i) + R"(","method":")" + filler + "\"}");
  }
  io_.poll();
  EXPECT_TRUE(socket.cancelled);
  ASSERT_TRUE(states_.back().is(Case::retrying));
  EXPECT_EQ(handled_.size(), 1u);
}

}  // namespace
}  // namespace kelvo
