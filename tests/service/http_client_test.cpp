#include "service/http_client.hpp"

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "platform/actor_pool.hpp"
#include "platform/hop.hpp"
#include "platform/virtual_clock.hpp"
#include "service/network_context.hpp"
#include "support/fake_service.hpp"
#include "support/temp_dir.hpp"
#include "support/test_certificates.hpp"

namespace kelvo {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpMode;
using testing::FakeService;
using testing::FakeTls;
using Kind = HttpErrorKind;

// What one send() gave its caller, and on which threads the caller ran.
struct Sent {
  std::optional<HttpResult> result;
  std::thread::id before;
  std::thread::id after;
};

HttpRequest post(std::string url, std::string body) {
  HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = {{"Content-Type", "application/json"}};
  request.body = std::move(body);
  return request;
}

std::string describe(const HttpResult& result) {
  if (result) return "status " + std::to_string(result->status);
  return std::string(toString(result.error().kind)) + ": " + result.error().message;
}

class HttpClientTest : public ::testing::Test {
 protected:
  // Starts send() in a coroutine on the owner's executor.
  std::future<Sent> start(HttpClient& client, HttpRequest request) {
    auto promise = std::make_shared<std::promise<Sent>>();
    auto future = promise->get_future();
    platform::spawn(
        owner_, [&client, request = std::move(request), promise]() mutable -> platform::Task<void> {
          Sent sent;
          sent.before = std::this_thread::get_id();
          sent.result = co_await client.send(std::move(request));
          sent.after = std::this_thread::get_id();
          promise->set_value(std::move(sent));
        });
    return future;
  }

  static Sent await(std::future<Sent>& future) {
    if (future.wait_for(20s) != std::future_status::ready) {
      ADD_FAILURE() << "send() did not finish";
      return {};
    }
    return future.get();
  }

  HttpResult send(HttpClient& client, HttpRequest request) {
    auto future = start(client, std::move(request));
    Sent sent = await(future);
    if (!sent.result) return Unexpected(HttpError{Kind::cancelled, "test: no result"});
    return std::move(*sent.result);
  }

  platform::ActorPool pool_{1};
  platform::Executor owner_ = pool_.makeSerialExecutor();
  NetworkContext network_;
};

TEST_F(HttpClientTest, PostsJsonAndReadsTheAnswerOnTheCallersThread) {
  FakeService service;
  service.route("POST", "/machines/link/resolve", 200, R"({"machineId":"m-1"})");
  HttpClient client(network_);
  HttpRequest request = post(service.httpBaseUrl() + "machines/link/resolve?v=2",
                             R"({"token":"abc","appVersion":"1.0"})");
  // The client computes the length from the body, whatever the caller claims.
  request.headers.emplace_back("Content-Length", "999");

  auto future = start(client, request);
  const Sent sent = await(future);
  ASSERT_TRUE(sent.result);
  ASSERT_TRUE(*sent.result) << describe(*sent.result);
  const HttpResponse& response = sent.result->value();
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, R"({"machineId":"m-1"})");
  EXPECT_EQ(response.header("CONTENT-type"), "application/json");
  EXPECT_EQ(sent.before, sent.after);

  const auto seen = service.waitForHttpRequest(0);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->method, "POST");
  EXPECT_EQ(seen->target, "/machines/link/resolve?v=2");
  EXPECT_EQ(seen->body, request.body);
  EXPECT_EQ(seen->header("content-type"), "application/json");
  EXPECT_EQ(seen->header("content-length"), std::to_string(request.body.size()));
  EXPECT_EQ(seen->header("host"), "127.0.0.1:" + std::to_string(service.port()));
  EXPECT_EQ(seen->header("authorization"), "");
}

TEST_F(HttpClientTest, EveryStatusIsAResponseWithItsBody) {
  FakeService service;
  HttpClient client(network_);
  struct Case {
    int status;  // 0: no route, the service answers 404
    std::string body;
  };
  for (const Case& c : {Case{201, R"({"connectionId":"c-1"})"}, Case{302, ""},
                        Case{401, R"({"error":{"message":"Link expired"}})"}, Case{500, "oops"},
                        Case{0, R"({"error":"not_found"})"}}) {
    SCOPED_TRACE(c.status);
    const std::string path = "/s" + std::to_string(c.status);
    if (c.status != 0) service.route("POST", path, c.status, c.body);
    const HttpResult result = send(client, post(service.httpBaseUrl() + path.substr(1), "{}"));
    ASSERT_TRUE(result) << describe(result);
    EXPECT_EQ(result->status, c.status == 0 ? 404 : c.status);
    EXPECT_EQ(result->body, c.body);
  }
}

TEST_F(HttpClientTest, HttpsVerifiesTheCertificateAndTheHostName) {
  struct Case {
    FakeTls tls;
    bool trustTestCa;
    std::optional<Kind> error;  // none: the request succeeds
  };
  for (const Case& c :
       {Case{FakeTls::trusted, true, std::nullopt}, Case{FakeTls::trusted, false, Kind::tlsFailure},
        Case{FakeTls::untrusted, true, Kind::tlsFailure},
        Case{FakeTls::wrongHost, true, Kind::tlsFailure}}) {
    SCOPED_TRACE(static_cast<int>(c.tls) * 10 + c.trustTestCa);
    FakeService service(c.tls);
    service.route("POST", "/machines/link/complete", 200, R"({"connectionId":"c-9"})");
    HttpClientOptions options;
    if (c.trustTestCa) options.extraCaFile = testing::testCertificates().caFile;
    HttpClient client(network_, options);
    // By name, so SNI and the name check are exercised as well as the address.
    const std::string url = "https://localhost:" + std::to_string(service.port()) + "/";
    const HttpResult result = send(client, post(url + "machines/link/complete", "{}"));
    if (!c.error) {
      ASSERT_TRUE(result) << describe(result);
      EXPECT_EQ(result->body, R"({"connectionId":"c-9"})");
      EXPECT_EQ(service.waitForHttpRequest(0)->header("host"),
                "localhost:" + std::to_string(service.port()));
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind, *c.error) << describe(result);
      EXPECT_TRUE(service.httpRequests().empty());
    }
  }
}

TEST_F(HttpClientTest, AnUnreadableCaFileFailsHttpsOnly) {
  FakeService service;
  service.route("GET", "/ok", 200, "{}");
  HttpClientOptions options;
  options.extraCaFile = "/nonexistent/ca.pem";
  HttpClient client(network_, options);
  HttpRequest request;
  request.url = "https://127.0.0.1:1/ok";
  const HttpResult tls = send(client, request);
  ASSERT_FALSE(tls);
  EXPECT_EQ(tls.error().kind, Kind::tlsFailure);
  request.url = service.httpBaseUrl() + "ok";
  const HttpResult plain = send(client, request);
  ASSERT_TRUE(plain) << describe(plain);
}

TEST_F(HttpClientTest, AddressAndConnectFailuresAreClassified) {
  std::uint16_t closedPort = 0;
  {
    FakeService gone;
    closedPort = gone.port();
  }
  struct Case {
    std::string url;
    Kind kind;
    Kind orKind;  // name resolution without a network may say "offline"
  };
  HttpClient client(network_);
  for (const Case& c : {
           Case{"http://127.0.0.1:" + std::to_string(closedPort) + "/x", Kind::cannotConnect,
                Kind::cannotConnect},
           Case{"https://host.invalid/x", Kind::cannotConnect, Kind::offline},
           Case{"ws://127.0.0.1/x", Kind::invalidAddress, Kind::invalidAddress},
           Case{"not an address", Kind::invalidAddress, Kind::invalidAddress},
           Case{"http:///x", Kind::invalidAddress, Kind::invalidAddress},
           Case{"http://127.0.0.1:0/x", Kind::invalidAddress, Kind::invalidAddress},
           Case{"http://user:secret@127.0.0.1/x", Kind::invalidAddress, Kind::invalidAddress},
       }) {
    SCOPED_TRACE(c.url);
    const HttpResult result = send(client, post(c.url, "{}"));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().kind == c.kind || result.error().kind == c.orKind)
        << describe(result);
    EXPECT_EQ(result.error().message.find("secret"), std::string::npos);
  }
}

TEST_F(HttpClientTest, UnusableHeadersAndMethodsAreRefusedWithoutSending) {
  FakeService service;
  HttpClient client(network_);
  using Headers = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string method;
    Headers headers;
  };
  for (const Case& c : {
           Case{"POST", {{"Authorization", "Bearer a\r\nX-Evil: 1"}}},
           Case{"POST", {{"X-Kelvo-App-Version", "1.0\n"}}},
           Case{"POST", {{"X-Token", std::string("a\0b", 3)}}},
           Case{"POST", {{"X-Evil\r\nHost", "x"}}},
           Case{"POST", {{"Bad Name", "x"}}},
           Case{"POST", {{"", "x"}}},
           Case{"GET /other HTTP/1.1\r\nX:", {}},
           Case{"", {}},
       }) {
    HttpRequest request = post(service.httpBaseUrl() + "x", "{}");
    request.method = c.method;
    request.headers = c.headers;
    const HttpResult result = send(client, request);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, Kind::invalidRequest);
    // The message is for logs: it never repeats what was refused.
    EXPECT_EQ(result.error().message.find("Bearer"), std::string::npos);
  }
  // Nothing reached the service: the first request it records is this one.
  service.route("GET", "/probe", 204, "");
  HttpRequest probe;
  probe.url = service.httpBaseUrl() + "probe";
  const HttpResult result = send(client, probe);
  ASSERT_TRUE(result) << describe(result);
  const auto seen = service.waitForHttpRequest(0);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->target, "/probe");
  EXPECT_EQ(seen->header("content-length"), "");  // a bodiless GET announces none
  EXPECT_EQ(service.httpRequests().size(), 1u);
}

TEST_F(HttpClientTest, TheTimeOutBoundsTheWholeExchangeOnItsClock) {
  FakeService service;
  service.setHttpMode(FakeHttpMode::stall);
  platform::VirtualTime time;
  HttpClientOptions options;
  options.clock = &time.monotonic();
  HttpClient client(network_, options);
  HttpRequest request = post(service.httpBaseUrl() + "machines/recordings", "{}");
  request.timeout = 30s;
  auto future = start(client, request);
  // The request reached the service, which never answers it.
  ASSERT_TRUE(service.waitForHttpRequest(0));
  ASSERT_EQ(time.pendingWaits(), 1u);

  time.advance(29s);
  EXPECT_EQ(future.wait_for(100ms), std::future_status::timeout);
  time.advance(1s);
  const Sent sent = await(future);
  ASSERT_TRUE(sent.result);
  ASSERT_FALSE(*sent.result);
  EXPECT_EQ(sent.result->error().kind, Kind::timedOut) << describe(*sent.result);
}

TEST_F(HttpClientTest, TheSteadyClockBoundsAStalledExchangeToo) {
  FakeService service;
  service.setHttpMode(FakeHttpMode::stall);
  HttpClient client(network_);
  HttpRequest request = post(service.httpBaseUrl() + "x", "{}");
  request.timeout = 200ms;
  const HttpResult result = send(client, request);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, Kind::timedOut) << describe(result);
}

TEST_F(HttpClientTest, AConnectionClosedWithoutAnAnswerIsLost) {
  FakeService service;
  service.setHttpMode(FakeHttpMode::drop);
  HttpClient client(network_);
  const HttpResult result = send(client, post(service.httpBaseUrl() + "x", "{}"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, Kind::connectionLost) << describe(result);
}

TEST_F(HttpClientTest, BodiesOverTheLimitFailAsTooLarge) {
  FakeService service;
  HttpClientOptions options;
  options.maxBodyBytes = 1000;
  HttpClient client(network_, options);
  for (const std::size_t size : {std::size_t{1000}, std::size_t{1001}, std::size_t{3'000'000}}) {
    SCOPED_TRACE(size);
    service.route("GET", "/big", 200, std::string(size, 'x'));
    HttpRequest request;
    request.url = service.httpBaseUrl() + "big";
    const HttpResult result = send(client, request);
    if (size <= options.maxBodyBytes) {
      ASSERT_TRUE(result) << describe(result);
      EXPECT_EQ(result->body.size(), size);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind, Kind::tooLarge) << describe(result);
    }
  }
}

TEST_F(HttpClientTest, ABodyFileIsSentAsTheBody) {
  FakeService service;
  service.route("PUT", "/upload/rec-1", 200, "");
  testing::TempDir dir;
  std::string bytes(300'000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  const std::string file = dir.write("rec.mp4", bytes).string();
  HttpClient client(network_);

  HttpRequest request;
  request.method = "PUT";
  request.url = service.httpBaseUrl() + "upload/rec-1?sig=abc";
  request.headers = {{"Content-Type", "video/mp4"}};
  request.bodyFile = file;
  const HttpResult result = send(client, request);
  ASSERT_TRUE(result) << describe(result);
  EXPECT_EQ(result->status, 200);
  const auto seen = service.waitForHttpRequest(0);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->header("content-length"), std::to_string(bytes.size()));
  EXPECT_TRUE(seen->body == bytes);

  // A missing file, or a file and a body at once, are refused before connecting.
  request.bodyFile = dir.path().string() + "/gone.mp4";
  const HttpResult missing = send(client, request);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, Kind::invalidRequest);
  request.bodyFile = file;
  request.body = "x";
  const HttpResult both = send(client, request);
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error().kind, Kind::invalidRequest);
  EXPECT_EQ(service.httpRequests().size(), 1u);
}

TEST_F(HttpClientTest, CancelAndDestructionEndRequestsInFlight) {
  FakeService service;
  service.setHttpMode(FakeHttpMode::stall);
  for (const bool destroy : {false, true}) {
    SCOPED_TRACE(destroy);
    const std::size_t index = service.httpRequests().size();
    auto client = std::make_unique<HttpClient>(network_);
    auto future = start(*client, post(service.httpBaseUrl() + "x", "{}"));
    ASSERT_TRUE(service.waitForHttpRequest(index));
    if (destroy) {
      client.reset();
    } else {
      client->cancel();
    }
    const Sent sent = await(future);
    ASSERT_TRUE(sent.result);
    ASSERT_FALSE(*sent.result);
    EXPECT_EQ(sent.result->error().kind, Kind::cancelled) << describe(*sent.result);
  }
  // A cancel affects only what is in flight.
  service.setHttpMode(FakeHttpMode::answer);
  service.route("GET", "/after", 200, "{}");
  HttpClient client(network_);
  client.cancel();
  HttpRequest request;
  request.url = service.httpBaseUrl() + "after";
  const HttpResult result = send(client, request);
  EXPECT_TRUE(result) << describe(result);
}

// A burst of requests cannot use up the program's descriptors: past the limit they wait their
// turn, without a socket, and their time-outs count the wait.
TEST_F(HttpClientTest, RequestsPastTheLimitWaitTheirTurnWithinTheirTimeOuts) {
  FakeService service;
  service.setHttpMode(FakeHttpMode::stall);
  platform::VirtualTime time;
  HttpClientOptions options;
  options.clock = &time.monotonic();
  options.maxInFlight = 2;
  HttpClient client(network_, options);
  const auto request = [&](platform::Duration timeout) {
    HttpRequest r = post(service.httpBaseUrl() + "x", "{}");
    r.timeout = timeout;
    return r;
  };
  const auto failsWith = [](std::future<Sent>& future, Kind kind) {
    const Sent sent = await(future);
    ASSERT_TRUE(sent.result);
    ASSERT_FALSE(*sent.result);
    EXPECT_EQ(sent.result->error().kind, kind) << describe(*sent.result);
  };
  // One at a time, so that the service's order and the line's are the order of the calls.
  auto first = start(client, request(10s));
  ASSERT_TRUE(service.waitForHttpRequest(0));
  auto second = start(client, request(60s));
  ASSERT_TRUE(service.waitForHttpRequest(1));
  auto third = start(client, request(20s));
  EXPECT_FALSE(service.waitForHttpRequest(2, 300ms)) << "sent past the limit";
  auto fourth = start(client, request(60s));
  EXPECT_FALSE(service.waitForHttpRequest(2, 300ms)) << "sent past the limit";

  // The first one's end hands its slot to the third, whose time-out began when it was sent.
  time.advance(10s);
  failsWith(first, Kind::timedOut);
  EXPECT_TRUE(service.waitForHttpRequestEnd(0));
  ASSERT_TRUE(service.waitForHttpRequest(2));
  time.advance(10s);
  failsWith(third, Kind::timedOut);
  ASSERT_TRUE(service.waitForHttpRequest(3));

  // One that never got a slot times out while waiting, and never reaches the service.
  auto fifth = start(client, request(5s));
  EXPECT_EQ(fifth.wait_for(100ms), std::future_status::timeout);
  time.advance(5s);
  failsWith(fifth, Kind::timedOut);
  auto sixth = start(client, request(60s));
  EXPECT_EQ(sixth.wait_for(100ms), std::future_status::timeout);
  client.cancel();
  failsWith(second, Kind::cancelled);
  failsWith(fourth, Kind::cancelled);
  failsWith(sixth, Kind::cancelled);
  EXPECT_EQ(service.httpRequests().size(), 4u);

  // Every slot came back: two requests are under way at once again.
  service.setHttpMode(FakeHttpMode::answer);
  service.route("GET", "/after", 200, "{}");
  service.holdRoute("GET", "/after");
  HttpRequest after;
  after.url = service.httpBaseUrl() + "after";
  auto seventh = start(client, after);
  auto eighth = start(client, after);
  EXPECT_TRUE(service.waitForHttpRequest(5));
  service.holdRoute("GET", "/after", false);
  for (auto* future : {&seventh, &eighth}) {
    const Sent sent = await(*future);
    ASSERT_TRUE(sent.result);
    EXPECT_TRUE(*sent.result) << describe(*sent.result);
  }
}

}  // namespace
}  // namespace kelvo
