#include "service/websocket_transport.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include "platform/actor_pool.hpp"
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
using Kind = WebSocketFailureKind;

// How long a wait for what the peer or the transport does may last: it ends as soon as that
// happens, so only a machine loaded at several times its cores comes near it (a TLS handshake of
// the instrumented build took 23 s there).
constexpr std::chrono::milliseconds kWait = 60s;

// Everything the transport reported to its owner, in order.
struct Event {
  enum class Type { opened, text, binary, closed, failed, sent, pong };
  Type type = Type::opened;
  std::string data;  // text, binary, close reason
  int code = 0;      // close code
  bool ok = false;   // Sent, Pong
  WebSocketFailure failure;
};

Event event(Event::Type type, std::string data = {}, int code = 0) {
  Event e;
  e.type = type;
  e.data = std::move(data);
  e.code = code;
  return e;
}

class Events {
 public:
  WebSocketHandlers handlers() {
    return {
        [this] { add(event(Event::Type::opened)); },
        [this](std::string t) { add(event(Event::Type::text, std::move(t))); },
        [this](std::string b) { add(event(Event::Type::binary, std::move(b))); },
        [this](int code, std::string reason) {
          add(event(Event::Type::closed, std::move(reason), code));
        },
        [this](WebSocketFailure f) {
          Event e = event(Event::Type::failed);
          e.failure = std::move(f);
          add(std::move(e));
        },
    };
  }
  std::function<void(bool)> sent(std::string tag = {}) {
    return [this, tag](bool ok) {
      Event e = event(Event::Type::sent, tag);
      e.ok = ok;
      add(std::move(e));
    };
  }
  std::function<void(bool)> pong() {
    return [this](bool ok) {
      Event e = event(Event::Type::pong);
      e.ok = ok;
      add(std::move(e));
    };
  }

  // The first event of `type`, once it was reported.
  std::optional<Event> waitFor(Event::Type type, std::chrono::milliseconds timeout = kWait) {
    std::unique_lock lock(mutex_);
    std::optional<Event> found;
    changed_.wait_for(lock, timeout, [&] {
      for (const Event& e : events_) {
        if (e.type == type) {
          found = e;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  bool waitForCount(std::size_t n, std::chrono::milliseconds timeout = kWait) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return events_.size() >= n; });
  }
  std::vector<Event> all() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<Event::Type> types() const {
    std::vector<Event::Type> out;
    for (const Event& e : all()) out.push_back(e.type);
    return out;
  }

 private:
  void add(Event e) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(e));
    }
    changed_.notify_all();
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

class WebSocketTransportTest : public ::testing::Test {
 protected:
  std::unique_ptr<WebSocketTransport> make(const std::string& url, WebSocketOptions options = {}) {
    return std::make_unique<WebSocketTransport>(network_, url, std::move(options), owner_,
                                                events_.handlers());
  }

  std::unique_ptr<WebSocketTransport> openTo(const FakeService& service,
                                             WebSocketOptions options = {}) {
    auto socket = make(service.connectUrl(), std::move(options));
    socket->open();
    return socket;
  }

  // Blocks the owner's executor until the returned promise is set.
  std::promise<void> blockOwner() {
    std::promise<void> release;
    auto blocked = std::make_shared<std::promise<void>>();
    auto running = blocked->get_future();
    boost::asio::post(owner_, [gate = release.get_future().share(), blocked] {
      blocked->set_value();
      gate.wait();
    });
    running.wait();
    return release;
  }

  // Waits until everything queued on the owner's executor so far has run.
  void drainOwner() {
    std::promise<void> done;
    boost::asio::post(owner_, [&] { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(kWait), std::future_status::ready);
  }

  Events events_;
  platform::ActorPool pool_{1};
  platform::Executor owner_ = pool_.makeSerialExecutor();
  NetworkContext network_;
};

TEST_F(WebSocketTransportTest, ConnectsWithHeadersAndExchangesText) {
  FakeService service;
  WebSocketOptions options;
  options.headers = {{"Authorization", "Bearer tok-123"}, {"X-Kelvo-App-Version", "1.2.3"}};
  auto socket = make(service.baseUrl() + "machines/connect?x=1", options);
  socket->open();

  ASSERT_TRUE(events_.waitFor(Event::Type::opened));
  auto connection = service.waitForConnection(0, kWait);
  ASSERT_TRUE(connection);
  const testing::FakeUpgrade upgrade = connection->upgrade();
  EXPECT_EQ(upgrade.target, "/machines/connect?x=1");
  EXPECT_EQ(upgrade.header("authorization"), "Bearer tok-123");
  EXPECT_EQ(upgrade.header("x-kelvo-app-version"), "1.2.3");
  EXPECT_EQ(upgrade.header("host"), "127.0.0.1:" + std::to_string(service.port()));

  connection->sendText(R"({"id":"1","method":"ui.tree"})");
  const auto text = events_.waitFor(Event::Type::text);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->data, R"({"id":"1","method":"ui.tree"})");

  socket->sendText(R"({"id":"1","result":{}})", events_.sent());
  const auto frame = connection->waitForFrame(0);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->kind, FakeFrame::Kind::text);
  EXPECT_EQ(frame->payload, R"({"id":"1","result":{}})");
  const auto sent = events_.waitFor(Event::Type::sent);
  ASSERT_TRUE(sent);
  EXPECT_TRUE(sent->ok);
}

TEST_F(WebSocketTransportTest, SendsMadeBeforeTheUpgradeGoOutInOrder) {
  FakeService service;
  auto socket = make(service.connectUrl());
  const std::string big(3 * 1024 * 1024, 'b');
  socket->sendText("first", events_.sent("first"));
  socket->sendText(big, events_.sent("big"));
  socket->sendText("third", events_.sent("third"));
  socket->open();
  for (int i = 0; i < 50; ++i) socket->sendText("after-" + std::to_string(i));

  auto connection = service.waitForConnection(0, kWait);
  ASSERT_TRUE(connection);
  ASSERT_TRUE(connection->waitForFrame(52));
  const auto frames = connection->frames();
  ASSERT_EQ(frames.size(), 53u);
  EXPECT_EQ(frames[0].payload, "first");
  EXPECT_EQ(frames[1].payload.size(), big.size());
  EXPECT_EQ(frames[1].payload, big);
  EXPECT_EQ(frames[2].payload, "third");
  for (int i = 0; i < 50; ++i) EXPECT_EQ(frames[3 + i].payload, "after-" + std::to_string(i));

  ASSERT_TRUE(events_.waitForCount(4));  // opened + three completions
  std::vector<std::string> completions;
  for (const Event& e : events_.all()) {
    if (e.type == Event::Type::sent && e.ok) completions.push_back(e.data);
  }
  EXPECT_EQ(completions, (std::vector<std::string>{"first", "big", "third"}));
  EXPECT_EQ(events_.types().front(), Event::Type::opened);
}

TEST_F(WebSocketTransportTest, ReadsOnWhileTheOwnerIsBusy) {
  FakeService service;
  auto socket = openTo(service);
  auto connection = service.waitForConnection(0, kWait);
  ASSERT_TRUE(connection);
  ASSERT_TRUE(events_.waitFor(Event::Type::opened));

  // The owner is stuck in a request: the socket still answers the service's
  // ping, and our own ping's pong is read.
  std::promise<void> release = blockOwner();
  connection->sendText("request");
  connection->ping("are-you-there");
  socket->ping(events_.pong());
  ASSERT_TRUE(connection->waitForFrame(1));
  std::vector<FakeFrame::Kind> kinds;
  for (const FakeFrame& f : connection->frames()) kinds.push_back(f.kind);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), FakeFrame::Kind::pong), 1);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), FakeFrame::Kind::ping), 1);
  EXPECT_EQ(events_.all().size(), 1u);  // only "opened" so far

  release.set_value();
  const auto pong = events_.waitFor(Event::Type::pong);
  ASSERT_TRUE(pong);
  EXPECT_TRUE(pong->ok);
  EXPECT_EQ(events_.types(),
            (std::vector<Event::Type>{Event::Type::opened, Event::Type::text, Event::Type::pong}));
}

TEST_F(WebSocketTransportTest, APongAnswersItsPingAndEarlierOnes) {
  FakeService service;
  service.answerPings(false);
  auto socket = openTo(service);
  auto connection = service.waitForConnection(0, kWait);
  ASSERT_TRUE(connection);
  socket->ping(events_.pong());
  socket->ping(events_.pong());
  socket->ping(events_.pong());
  ASSERT_TRUE(connection->waitForFrame(2));
  const auto pings = connection->frames();

  // An unsolicited pong answers nothing; the second ping's pong answers the
  // first two; the text shows how far the socket got.
  connection->sendFrame(0xA, "unrelated");
  connection->sendFrame(0xA, pings[1].payload);
  connection->sendText("barrier");
  ASSERT_TRUE(events_.waitFor(Event::Type::text));
  EXPECT_EQ(events_.types(), (std::vector<Event::Type>{Event::Type::opened, Event::Type::pong,
                                                       Event::Type::pong, Event::Type::text}));
  connection->sendFrame(0xA, pings[2].payload);
  ASSERT_TRUE(events_.waitForCount(5));
  EXPECT_EQ(events_.types().back(), Event::Type::pong);
  for (const Event& e : events_.all()) {
    if (e.type == Event::Type::pong) {
      EXPECT_TRUE(e.ok);
    }
  }
}

TEST_F(WebSocketTransportTest, ReportsTheServiceCloseWithCodeAndReason) {
  struct Case {
    int code;
    std::string reason;
  };
  for (const Case& c :
       {Case{4401, "token_revoked"}, Case{1008, "app_update_required"}, Case{1000, ""}}) {
    SCOPED_TRACE(c.code);
    Events events;
    FakeService service;
    WebSocketTransport socket(network_, service.connectUrl(), {}, owner_, events.handlers());
    socket.sendText("pending", events.sent());  // may be answered either way
    socket.open();
    auto connection = service.waitForConnection(0, kWait);
    ASSERT_TRUE(connection);
    ASSERT_TRUE(events.waitFor(Event::Type::opened));
    connection->sendText("last words");
    connection->close(c.code, c.reason);

    const auto closed = events.waitFor(Event::Type::closed);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->code, c.code);
    EXPECT_EQ(closed->data, c.reason);
    EXPECT_TRUE(connection->waitForEnd(kWait));
    // The client answered with the same code.
    const auto frames = connection->frames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().kind, FakeFrame::Kind::close);
    EXPECT_EQ(frames.back().closeCode, c.code);
    drainOwner();
    const auto types = events.types();
    EXPECT_EQ(std::count(types.begin(), types.end(), Event::Type::failed), 0);
    // "last words" came before the close.
    const auto text = std::find(types.begin(), types.end(), Event::Type::text);
    const auto close = std::find(types.begin(), types.end(), Event::Type::closed);
    EXPECT_LT(text, close);
  }
}

TEST_F(WebSocketTransportTest, ARefusedUpgradeReportsItsStatusAndBody) {
  for (int status : {401, 426, 500}) {
    SCOPED_TRACE(status);
    Events events;
    FakeService service;
    service.refuseUpgrades(status, R"({"error":"nope"})");
    WebSocketTransport socket(network_, service.connectUrl(), {}, owner_, events.handlers());
    socket.sendText("never sent", events.sent());
    socket.ping(events.pong());
    socket.open();

    const auto failed = events.waitFor(Event::Type::failed);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->failure.kind, Kind::refused);
    EXPECT_EQ(failed->failure.httpStatus, status);
    EXPECT_EQ(failed->failure.responseBody, R"({"error":"nope"})");
    EXPECT_NE(failed->failure.message.find(std::to_string(status)), std::string::npos);
    drainOwner();
    EXPECT_EQ(events.types(), (std::vector<Event::Type>{Event::Type::sent, Event::Type::pong,
                                                        Event::Type::failed}));
    EXPECT_FALSE(events.all()[0].ok);
    EXPECT_FALSE(events.all()[1].ok);
  }
}

TEST_F(WebSocketTransportTest, AnUpgradeToAnotherPathIsRefusedWith404) {
  FakeService service;
  auto socket = make(service.baseUrl() + "elsewhere");
  socket->open();
  const auto failed = events_.waitFor(Event::Type::failed);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->failure.kind, Kind::refused);
  EXPECT_EQ(failed->failure.httpStatus, 404);
}

TEST_F(WebSocketTransportTest, WssVerifiesTheCertificateAndTheHostName) {
  const std::string ca = testing::testCertificates().caFile;
  struct Case {
    const char* name;
    FakeTls tls;
    const char* host;
    bool trustTestCa;
    bool opens;
  };
  for (const Case& c : {
           Case{"trusted", FakeTls::trusted, "127.0.0.1", true, true},
           Case{"trusted by name", FakeTls::trusted, "localhost", true, true},
           Case{"wrong host name", FakeTls::wrongHost, "127.0.0.1", true, false},
           Case{"unknown CA", FakeTls::untrusted, "127.0.0.1", true, false},
           Case{"test CA not trusted", FakeTls::trusted, "127.0.0.1", false, false},
       }) {
    SCOPED_TRACE(c.name);
    Events events;
    FakeService service(c.tls);
    WebSocketOptions options;
    if (c.trustTestCa) options.extraCaFile = ca;
    const std::string url =
        "wss://" + std::string(c.host) + ":" + std::to_string(service.port()) + "/machines/connect";
    WebSocketTransport socket(network_, url, options, owner_, events.handlers());
    socket.open();
    if (c.opens) {
      ASSERT_TRUE(events.waitFor(Event::Type::opened));
      auto connection = service.waitForConnection(0, kWait);
      ASSERT_TRUE(connection);
      connection->sendText("over tls");
      const auto text = events.waitFor(Event::Type::text);
      ASSERT_TRUE(text);
      EXPECT_EQ(text->data, "over tls");
    } else {
      const auto failed = events.waitFor(Event::Type::failed);
      ASSERT_TRUE(failed);
      EXPECT_EQ(failed->failure.kind, Kind::tls) << failed->failure.message;
      EXPECT_TRUE(service.upgrades().empty());
    }
  }
}

TEST_F(WebSocketTransportTest, AMessageOverTheLimitFailsTheSocket) {
  FakeService service;
  WebSocketOptions options;
  options.maxMessageBytes = 64 * 1024;
  auto socket = openTo(service, options);
  auto connection = service.waitForConnection(0, kWait);
  ASSERT_TRUE(connection);
  connection->sendText(std::string(64 * 1024, 'x'));      // exactly the limit
  connection->sendText(std::string(64 * 1024 + 1, 'y'));  // one byte over
  const auto failed = events_.waitFor(Event::Type::failed);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->failure.kind, Kind::tooBig) << failed->failure.message;
  const auto text = events_.waitFor(Event::Type::text);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->data.size(), 64u * 1024);
  // The client failed the connection, with 1009 (message too big) when the
  // close frame made it before the client dropped the rest of the message.
  EXPECT_TRUE(connection->waitForEnd(kWait));
  for (const FakeFrame& f : connection->frames()) EXPECT_EQ(f.closeCode, 1009);
}

TEST_F(WebSocketTransportTest, BinaryAndFragmentedMessagesArriveWhole) {
  FakeService service;
  auto socket = openTo(service);
  auto connection = service.waitForConnection(0, kWait);
  ASSERT_TRUE(connection);
  connection->sendBinary(std::string("\x00\xff\x10", 3));
  connection->sendFrame(0x1, "frag", false);
  connection->ping("between fragments");
  connection->sendFrame(0x0, "men", false);
  connection->sendFrame(0x0, "ted", true);
  ASSERT_TRUE(events_.waitForCount(3));
  const auto events = events_.all();
  EXPECT_EQ(events[1].type, Event::Type::binary);
  EXPECT_EQ(events[1].data, std::string("\x00\xff\x10", 3));
  EXPECT_EQ(events[2].type, Event::Type::text);
  EXPECT_EQ(events[2].data, "fragmented");
}

TEST_F(WebSocketTransportTest, InvalidUtf8InATextFrameFailsTheSocket) {
  FakeService service;
  auto socket = openTo(service);
  auto connection = service.waitForConnection(0, kWait);
  ASSERT_TRUE(connection);
  connection->sendText("valid \xc3\xa9");
  connection->sendText("broken \xc3\x28 text");
  const auto failed = events_.waitFor(Event::Type::failed);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->failure.kind, Kind::protocol) << failed->failure.message;
  EXPECT_EQ(failed->failure.httpStatus, 101);
  const auto text = events_.waitFor(Event::Type::text);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->data, "valid \xc3\xa9");
  ASSERT_TRUE(connection->waitForFrame(0));
  EXPECT_EQ(connection->frames()[0].closeCode, 1007);  // invalid frame payload data
}

TEST_F(WebSocketTransportTest, ALostConnectionFailsPendingPingsThenTheSocket) {
  FakeService service;
  service.answerPings(false);
  auto socket = openTo(service);
  auto connection = service.waitForConnection(0, kWait);
  ASSERT_TRUE(connection);
  socket->ping(events_.pong());
  ASSERT_TRUE(connection->waitForFrame(0));
  connection->drop();
  const auto failed = events_.waitFor(Event::Type::failed);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->failure.kind, Kind::lost) << failed->failure.message;
  EXPECT_EQ(failed->failure.httpStatus, 101);
  EXPECT_EQ(events_.types(), (std::vector<Event::Type>{Event::Type::opened, Event::Type::pong,
                                                       Event::Type::failed}));
  EXPECT_FALSE(events_.all()[1].ok);

  socket->sendText("too late", events_.sent());
  const auto sent = events_.waitFor(Event::Type::sent);
  ASSERT_TRUE(sent);
  EXPECT_FALSE(sent->ok);
}

TEST_F(WebSocketTransportTest, ConnectFailuresAreClassified) {
  // A port nobody listens on: take one from a service that is gone.
  std::uint16_t closedPort = 0;
  {
    FakeService gone;
    closedPort = gone.port();
  }
  struct Case {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    Kind kind;
    Kind orKind;  // name resolution without a network may say "offline"
  };
  const std::string refused = "ws://127.0.0.1:" + std::to_string(closedPort) + "/machines/connect";
  for (const Case& c : {
           Case{refused, {}, Kind::unreachable, Kind::unreachable},
           Case{"ws://host.invalid/machines/connect", {}, Kind::unreachable, Kind::offline},
           Case{"ftp://127.0.0.1/machines/connect", {}, Kind::invalidRequest, Kind::invalidRequest},
           Case{"not an address", {}, Kind::invalidRequest, Kind::invalidRequest},
           Case{"wss:///machines/connect", {}, Kind::invalidRequest, Kind::invalidRequest},
           Case{refused,
                {{"Authorization", "Bearer a\r\nX-Evil: 1"}},
                Kind::invalidRequest,
                Kind::invalidRequest},
       }) {
    SCOPED_TRACE(c.url);
    Events events;
    WebSocketOptions options;
    options.headers = c.headers;
    WebSocketTransport socket(network_, c.url, options, owner_, events.handlers());
    socket.open();
    const auto failed = events.waitFor(Event::Type::failed);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->failure.kind == c.kind || failed->failure.kind == c.orKind)
        << toString(failed->failure.kind) << ": " << failed->failure.message;
    EXPECT_FALSE(failed->failure.httpStatus);
  }
}

TEST_F(WebSocketTransportTest, TheUpgradeTimesOutOnItsClock) {
  FakeService service;
  service.stallUpgrades(true);
  platform::VirtualTime time;
  WebSocketOptions options;
  options.clock = &time.monotonic();
  auto socket = openTo(service, options);
  // The request reached the service, which never answers it.
  ASSERT_TRUE(service.waitForUpgrade(0));
  ASSERT_EQ(time.pendingWaits(), 1u);

  time.advance(59s);
  drainOwner();
  EXPECT_TRUE(events_.all().empty());
  time.advance(1s);
  const auto failed = events_.waitFor(Event::Type::failed);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->failure.kind, Kind::timedOut);
  EXPECT_FALSE(failed->failure.httpStatus);
}

TEST_F(WebSocketTransportTest, CloseSendsACloseFrameAndSilencesTheSocket) {
  FakeService service;
  auto socket = openTo(service);
  auto connection = service.waitForConnection(0, kWait);
  ASSERT_TRUE(connection);
  ASSERT_TRUE(events_.waitFor(Event::Type::opened));
  std::promise<void> closed;
  boost::asio::post(owner_, [&] {
    socket->ping(events_.pong());
    socket->close(1001, std::string(200, 'r'));  // reason cut to 123 bytes
    closed.set_value();
  });
  closed.get_future().wait();
  connection->sendText("after close");
  ASSERT_TRUE(connection->waitForEnd(kWait));
  const auto frames = connection->frames();
  const auto close = std::find_if(frames.begin(), frames.end(), [](const FakeFrame& f) {
    return f.kind == FakeFrame::Kind::close;
  });
  ASSERT_NE(close, frames.end());
  EXPECT_EQ(close->closeCode, 1001);
  EXPECT_EQ(close->payload, std::string(123, 'r'));
  drainOwner();
  EXPECT_EQ(events_.types(), (std::vector<Event::Type>{Event::Type::opened}));
}

TEST_F(WebSocketTransportTest, CancelReportsCancelled) {
  FakeService service;
  auto socket = openTo(service);
  ASSERT_TRUE(events_.waitFor(Event::Type::opened));
  auto connection = service.waitForConnection(0, kWait);
  ASSERT_TRUE(connection);
  socket->cancel();
  const auto failed = events_.waitFor(Event::Type::failed);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->failure.kind, Kind::cancelled);
  EXPECT_TRUE(connection->waitForEnd(kWait));
  // No close frame: the connection was just dropped.
  EXPECT_TRUE(connection->frames().empty());
}

TEST_F(WebSocketTransportTest, NothingIsDeliveredOnceTheOwnerDestroysTheSocket) {
  FakeService service;
  std::unique_ptr<WebSocketTransport> socket;
  std::atomic<int> texts{0};
  WebSocketHandlers handlers;
  handlers.text = [&](std::string) {
    ++texts;
    socket.reset();  // the owner tears the socket down while messages are queued
  };
  socket = std::make_unique<WebSocketTransport>(network_, service.connectUrl(), WebSocketOptions{},
                                                owner_, handlers);
  socket->sendText("queued", events_.sent());
  socket->open();
  auto connection = service.waitForConnection(0, kWait);
  ASSERT_TRUE(connection);

  std::promise<void> release = blockOwner();
  for (int i = 0; i < 3; ++i) connection->sendText("message " + std::to_string(i));
  connection->ping("flush");  // its pong shows the messages above were read
  ASSERT_TRUE(connection->waitForFrame(1));
  ASSERT_EQ(connection->frames()[1].kind, FakeFrame::Kind::pong);
  socket->ping(events_.pong());  // answered or not, never reported
  release.set_value();

  ASSERT_TRUE(connection->waitForEnd(kWait));
  drainOwner();
  EXPECT_EQ(texts.load(), 1);
  for (const Event& e : events_.all()) {
    EXPECT_EQ(e.type, Event::Type::sent);  // "queued" went out before the teardown
    EXPECT_TRUE(e.ok);
  }
  const auto frames = connection->frames();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back().kind, FakeFrame::Kind::close);
  EXPECT_EQ(frames.back().closeCode, 1001);
}

TEST_F(WebSocketTransportTest, DestroyingAtAnyStageIsSafe) {
  FakeService service;
  {  // never opened
    auto socket = make(service.connectUrl());
    socket->sendText("x", events_.sent());
  }
  {  // during the upgrade
    service.stallUpgrades(true);
    auto socket = openTo(service);
    socket->sendText("x", events_.sent());
    socket->ping(events_.pong());
  }
  service.stallUpgrades(false);
  drainOwner();
  EXPECT_TRUE(events_.all().empty());
  {  // while a large message is being written
    Events ignored;
    WebSocketTransport socket(network_, service.connectUrl(), {}, owner_, ignored.handlers());
    socket.open();
    socket.sendText(std::string(8 * 1024 * 1024, 'z'), ignored.sent());
    ASSERT_TRUE(service.waitForConnection(0));
  }
}

}  // namespace
}  // namespace kelvo
