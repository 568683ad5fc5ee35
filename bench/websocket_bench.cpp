// What the service waits for on the socket: the round trip of a small request
// and its reply, and the time to get a large reply (a screenshot) out. The bare
// loopback TCP round trip is measured in the same run for comparison.
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "bench_support.hpp"
#include "service/network_context.hpp"
#include "service/websocket_transport.hpp"
#include "support/fake_service.hpp"
#include "support/test_certificates.hpp"

namespace {

using namespace kelvo;

const std::string kRequest = R"({"id":"42","method":"permissions.get","params":{}})";

// --- Bare TCP: blocking send/recv between two threads ------------------------------

bool readAll(int fd, char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t got = ::recv(fd, p, n, 0);
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

bool writeAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t put = ::send(fd, p, n, MSG_NOSIGNAL);
    if (put <= 0) return false;
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

void noDelay(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// A peer on 127.0.0.1 that answers every `request` bytes with `reply` bytes,
// using blocking calls on a thread of its own.
class BlockingPeer {
 public:
  BlockingPeer(std::size_t request, std::size_t reply) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    address_.sin_family = AF_INET;
    address_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address_), sizeof address_);
    ::listen(listener_, 1);
    socklen_t length = sizeof address_;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address_), &length);
    thread_ = std::thread([this, request, reply] {
      const int fd = ::accept(listener_, nullptr, nullptr);
      noDelay(fd);
      std::string in(request, '\0');
      const std::string out(reply, 'k');
      while (readAll(fd, in.data(), in.size()) && writeAll(fd, out.data(), out.size())) {
      }
      ::close(fd);
    });
  }
  ~BlockingPeer() {
    thread_.join();
    ::close(listener_);
  }
  std::uint16_t port() const { return ntohs(address_.sin_port); }

  // A blocking client socket connected to the peer.
  int connectClient() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(fd, reinterpret_cast<const sockaddr*>(&address_), sizeof address_);
    noDelay(fd);
    return fd;
  }

 private:
  int listener_ = -1;
  sockaddr_in address_{};
  std::thread thread_;
};

// The floor: two threads, blocking send and recv.
void BM_LoopbackTcpRoundTrip(benchmark::State& state) {
  BlockingPeer peer(kRequest.size(), kRequest.size());
  const int client = peer.connectClient();
  std::string reply(kRequest.size(), '\0');
  bench::timedLoop(state, "socket failed", [&] {
    return writeAll(client, kRequest.data(), kRequest.size()) &&
           readAll(client, reply.data(), reply.size());
  });
  ::close(client);
}
BENCHMARK(BM_LoopbackTcpRoundTrip)->UseManualTime();

// The floor of the transport's threading: the same exchange, with the socket on
// the network thread and the result posted back to the caller's thread (two
// more thread hand-offs than above), without WebSocket framing.
void BM_LoopbackTcpRoundTripViaNetworkThread(benchmark::State& state) {
  BlockingPeer peer(kRequest.size(), kRequest.size());
  boost::asio::io_context owner{1};
  auto work = boost::asio::make_work_guard(owner);
  NetworkContext network;
  boost::asio::ip::tcp::socket socket(network.executor());
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), peer.port()});
  socket.set_option(boost::asio::ip::tcp::no_delay(true));
  std::string reply(kRequest.size(), '\0');
  bool done = false;
  bench::timedLoop(state, "socket failed", [&] {
    done = false;
    boost::asio::post(network.executor(), [&] {
      boost::asio::async_write(socket, boost::asio::buffer(kRequest), [&](auto, std::size_t) {
        boost::asio::async_read(socket, boost::asio::buffer(reply), [&](auto, std::size_t) {
          boost::asio::post(owner, [&] { done = true; });
        });
      });
    });
    while (!done) owner.run_one();
    return true;
  });
  boost::asio::post(network.executor(), [&] { socket.close(); });
  network.stop();
}
BENCHMARK(BM_LoopbackTcpRoundTripViaNetworkThread)->UseManualTime();

constexpr std::size_t kLargeReply = 5 * 1000 * 1000;

// The floor for a large reply: 5 MB through a blocking socket, until the peer
// has read all of it and answered.
void BM_LoopbackTcpSend5MB(benchmark::State& state) {
  BlockingPeer peer(kLargeReply, 1);
  const int client = peer.connectClient();
  char ack = 0;
  const std::size_t sent = bench::timedLoop(
      state, "socket failed", [] { return std::string(kLargeReply, 'r'); },
      [&](const std::string& reply) {
        return writeAll(client, reply.data(), reply.size()) && readAll(client, &ack, 1);
      });
  ::close(client);
  state.SetBytesProcessed(static_cast<int64_t>(sent * kLargeReply));
}
BENCHMARK(BM_LoopbackTcpSend5MB)->UseManualTime();

// --- WebSocket: the transport against the fake service ---------------------------

// One open socket whose owner is an io_context run by the benchmark thread.
class Client {
 public:
  explicit Client(bool tls) : service_(tls ? testing::FakeTls::trusted : testing::FakeTls::none) {
    service_.recordFrames(false);
    service_.setTextResponder([](const std::string& text) -> std::optional<std::string> {
      if (text.size() > 4096) return std::string(R"({"ack":true})");
      return text;
    });
    WebSocketOptions options;
    if (tls) options.extraCaFile = testing::testCertificates().caFile;
    WebSocketHandlers handlers;
    handlers.opened = [this] { opened_ = true; };
    handlers.text = [this](std::string text) { reply_ = std::move(text); };
    handlers.failed = [this](WebSocketFailure) { failed_ = true; };
    socket_.emplace(network_, service_.connectUrl(), options, owner_.get_executor(), handlers);
    socket_->open();
    while (!opened_ && !failed_) owner_.run_one();
  }

  bool ok() const { return opened_ && !failed_; }

  // Sends `text` and waits for the reply; false when the socket failed.
  bool exchange(std::string text) {
    reply_.reset();
    socket_->sendText(std::move(text));
    while (!reply_ && !failed_) owner_.run_one();
    return !failed_;
  }

 private:
  // Destroyed in reverse: the socket, then the network thread, then the owner's
  // context it posts to.
  testing::FakeService service_;
  boost::asio::io_context owner_{1};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{
      owner_.get_executor()};
  NetworkContext network_;
  std::optional<WebSocketTransport> socket_;
  bool opened_ = false;
  bool failed_ = false;
  std::optional<std::string> reply_;
};

void BM_WebSocketRoundTrip(benchmark::State& state) {
  Client client(state.range(0) != 0);
  if (!client.ok()) return state.SkipWithError("no connection");
  for (int i = 0; i < 100; ++i) client.exchange(kRequest);  // warm up
  bench::timedLoop(state, "socket failed", [&] { return client.exchange(kRequest); });
}
BENCHMARK(BM_WebSocketRoundTrip)->ArgName("tls")->Arg(0)->Arg(1)->UseManualTime();

// A 5 MB reply (a large screenshot as JSON text) until the service has all of it.
void BM_WebSocketSend5MBReply(benchmark::State& state) {
  constexpr std::size_t kSize = kLargeReply;
  Client client(state.range(0) != 0);
  if (!client.ok()) return state.SkipWithError("no connection");
  client.exchange(std::string(kSize, 'a'));  // warm up
  const std::size_t sent = bench::timedLoop(
      state, "socket failed", [] { return std::string(kSize, 'r'); },
      [&](std::string& reply) { return client.exchange(std::move(reply)); });
  state.SetBytesProcessed(static_cast<int64_t>(sent * kSize));
}
BENCHMARK(BM_WebSocketSend5MBReply)->ArgName("tls")->Arg(0)->Arg(1)->UseManualTime();

}  // namespace
