#pragma once

// The gateway client's end-to-end cases, written once and run over each way to the service: the
// in-memory socket and the real WebSocket against the fake service. A binary instantiates them
// for its road:
//   INSTANTIATE_TYPED_TEST_SUITE_P(Name, GatewayEndToEndTest, ::testing::Types<Road>);
// where Road is a GatewayClientFixture that also has:
//   begin()               a fresh client and a fresh service end; the client
//   refuseNext(status)    the next upgrade is answered with HTTP `status`
//   unreachableNext()     the next connection finds nobody listening
//   silentPongs()         pings the service receives from now on are not answered
//   connect()             the client connects with "tok-1"
//   accept()              the service accepts the latest socket; true once the client says
//                         connected
//   upgradeHeader(name)   a header of the latest upgrade, by lower-case name
//   serviceSends(text)    a text message from the service
//   serviceCloses(code, reason), serviceDrops()
//   texts()               the text messages the client wrote on the latest socket
//   pings()               the pings the client sent on it
//   eventually(done)      runs the client's executor until `done` holds; false if it never does
//   readAll()             until the client has read everything the service sent
//   heartbeatWaits()      until the heartbeat loop waits again after its last send
//   droppedByClient()     until the client has dropped the latest socket

#include <functional>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "platform/localization.hpp"
#include "service/gateway_client_fixture.hpp"

namespace kelvo {
namespace {

template <class Road>
class GatewayEndToEndTest : public Road {
 public:
  bool live() {
    this->connect();
    return this->accept();
  }

  static bool isHeartbeat(const std::string& text) {
    const boost::json::value frame = boost::json::parse(text);
    const auto* method = frame.as_object().if_contains("method");
    return method && *method == "heartbeat" && !frame.as_object().contains("id");
  }

  std::vector<std::string> withoutHeartbeats() {
    std::vector<std::string> out;
    for (const std::string& text : this->texts()) {
      if (!isHeartbeat(text)) out.push_back(text);
    }
    return out;
  }
};

TYPED_TEST_SUITE_P(GatewayEndToEndTest);

TYPED_TEST_P(GatewayEndToEndTest, UpgradeCarriesTokenAndVersionAndTheFirstHeartbeatGoesOut) {
  GatewayClient& client = this->begin();
  client.reconnectNow();  // before any connect: nothing
  this->io_.poll();
  EXPECT_TRUE(this->states_.empty());

  ASSERT_TRUE(this->live());
  EXPECT_EQ(this->upgradeHeader("authorization"), "Bearer tok-1");
  EXPECT_EQ(this->upgradeHeader("x-kelvo-app-version"), "1.2.3");
  // No virtual time passes: the heartbeat is not waited for.
  ASSERT_TRUE(this->eventually([&] { return !this->texts().empty(); }));
  const std::vector<std::string> texts = this->texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_TRUE(this->isHeartbeat(texts[0]));
  EXPECT_EQ(boost::json::parse(texts[0]).at("params").at("computerName"), "test-host");
  EXPECT_EQ(this->heartbeats_, 1);
  EXPECT_EQ(this->states_, (std::vector<State>{State::connecting(), State::connected()}));
  EXPECT_EQ(client.state(), State::connected());
}

TYPED_TEST_P(GatewayEndToEndTest, OtherFailuresAreRetriedWithTheirReason) {
  using Road = TypeParam;
  const struct {
    const char* name;
    std::function<void(GatewayEndToEndTest<Road>&)> fail;
    std::string reason;
  } cases[] = {
      {"HTTP 500",
       [](auto& t) {
         t.refuseNext(500);
         t.connect();
       },
       L("gateway.httpStatus", 500)},
      {"upper-case reason",
       [](auto& t) {
         ASSERT_TRUE(t.live());
         t.serviceCloses(1000, "APP_UPDATE_REQUIRED");
       },
       L("gateway.reason.closed")},
      {"dropped",
       [](auto& t) {
         ASSERT_TRUE(t.live());
         t.serviceDrops();
       },
       L("gateway.reason.lost")},
      {"nobody listening",
       [](auto& t) {
         t.unreachableNext();
         t.connect();
       },
       L("gateway.reason.unreachable")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    this->begin();
    c.fail(*this);
    ASSERT_TRUE(this->eventually([&] { return this->states_.back().is(Case::retrying); }));
    EXPECT_EQ(this->states_.back().reason(), c.reason);
    EXPECT_EQ(this->delayOf(this->states_.back()), 1s) << "the first attempt";
  }
}

TYPED_TEST_P(GatewayEndToEndTest, OneRequestAtATimeWhileHeartbeatsAndPingsGoOn) {
  this->begin();
  ASSERT_TRUE(this->live());
  this->advance(5s);  // the first ping; its pong reaches the client before "a"
  ASSERT_TRUE(this->eventually([&] { return this->pings() == 1; }));

  this->hold_ = true;
  this->serviceSends(R"({"id":"a","method":"slow"})");
  this->serviceSends(R"({"id":"b","method":"next"})");
  ASSERT_TRUE(this->readAll());
  EXPECT_EQ(this->log_, (std::vector<std::string>{"start a"}));

  this->advance(10s);
  EXPECT_EQ(this->heartbeats_, 2);
  ASSERT_TRUE(this->eventually([&] { return this->texts().size() == 2; }));
  ASSERT_TRUE(this->heartbeatWaits());
  this->advance(15s);
  EXPECT_EQ(this->heartbeats_, 3);
  ASSERT_TRUE(this->eventually([&] { return this->texts().size() == 3; }));
  ASSERT_TRUE(this->eventually([&] { return this->pings() == 2; })) << "at 5 s and 25 s";
  EXPECT_EQ(this->log_, (std::vector<std::string>{"start a"}));
  EXPECT_TRUE(this->states_.back().is(Case::connected));

  this->release();
  ASSERT_TRUE(this->eventually([&] { return this->texts().size() == 5; }));
  EXPECT_EQ(this->log_, (std::vector<std::string>{"start a", "end a", "start b", "end b"}));
  EXPECT_EQ(this->withoutHeartbeats(), (std::vector<std::string>{R"({"id":"a","result":"slow"})",
                                                                 R"({"id":"b","result":"next"})"}));
}

TYPED_TEST_P(GatewayEndToEndTest, AMissingPongDropsTheSocketAfterFifteenSeconds) {
  GatewayClient& client = this->begin();
  this->silentPongs();
  ASSERT_TRUE(this->live());

  this->advance(5s);
  ASSERT_TRUE(this->eventually([&] { return this->pings() == 1; }));
  this->advance(15s - 1ms);
  client.sendEvent(MachineEventType::resumed, std::nullopt);
  ASSERT_TRUE(this->eventually([&] { return this->texts().size() == 3; }))
      << "still open just before the time-out";
  EXPECT_TRUE(this->states_.back().is(Case::connected));

  this->advance(1ms);
  ASSERT_TRUE(this->eventually([&] { return this->states_.back().is(Case::retrying); }));
  EXPECT_EQ(this->states_.back().reason(), L("gateway.reason.closed"));
  EXPECT_TRUE(this->droppedByClient());
}

REGISTER_TYPED_TEST_SUITE_P(GatewayEndToEndTest,
                            UpgradeCarriesTokenAndVersionAndTheFirstHeartbeatGoesOut,
                            OtherFailuresAreRetriedWithTheirReason,
                            OneRequestAtATimeWhileHeartbeatsAndPingsGoOn,
                            AMissingPongDropsTheSocketAfterFifteenSeconds);

}  // namespace
}  // namespace kelvo
