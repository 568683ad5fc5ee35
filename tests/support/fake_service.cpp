#include "support/fake_service.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <type_traits>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include "support/test_certificates.hpp"

namespace kelvo::testing {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;
using boost::system::error_code;

using Responder = std::function<std::optional<std::string>(const std::string&)>;

// Everything the service thread and the tests share, under one lock.
struct FakeServiceState {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;

  int refuseStatus = 0;
  std::string refuseBody;
  bool stall = false;
  bool answerPings = true;
  bool record = true;
  std::shared_ptr<const Responder> responder;
  std::map<std::pair<std::string, std::string>, std::pair<int, std::string>> routes;
  FakeHttpMode httpMode = FakeHttpMode::answer;
  std::set<std::pair<std::string, std::string>> heldRoutes;
  std::set<std::size_t> heldRequests;
  std::map<std::pair<std::string, std::string>, std::chrono::milliseconds> routeDelays;

  std::vector<FakeUpgrade> upgrades;
  std::vector<std::shared_ptr<FakeConnection::Impl>> connections;
  std::vector<FakeHttpRequest> httpRequests;
  std::set<std::size_t> endedHttpRequests;  // stalled requests whose client ended the connection

  template <class Pred>
  bool waitUntil(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds timeout,
                 Pred pred) const {
    return changed.wait_for(lock, timeout, pred);
  }
};

namespace {

constexpr std::size_t kMaxFrame = 64 * 1024 * 1024;
constexpr std::size_t kReadChunk = 256 * 1024;

// Writes to one TCP connection; callable from any thread.
class Link {
 public:
  virtual ~Link() = default;
  virtual void send(std::string frame) = 0;
  virtual void sendClose(std::string frame) = 0;
  virtual void drop() = 0;
};

std::string encodeFrame(std::uint8_t opcode, std::string_view payload, bool fin = true) {
  std::string out;
  out.reserve(payload.size() + 10);
  out.push_back(static_cast<char>((fin ? 0x80 : 0x00) | (opcode & 0x0F)));
  const std::uint64_t n = payload.size();
  if (n < 126) {
    out.push_back(static_cast<char>(n));
  } else if (n <= 0xFFFF) {
    out.push_back(static_cast<char>(126));
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(n & 0xFF));
  } else {
    out.push_back(static_cast<char>(127));
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>(n >> shift));
  }
  out.append(payload);
  return out;
}

std::string closePayload(int code, std::string_view reason) {
  std::string p;
  p.push_back(static_cast<char>((code >> 8) & 0xFF));
  p.push_back(static_cast<char>(code & 0xFF));
  p.append(reason);
  return p;
}

void unmask(char* p, std::size_t n, const unsigned char key[4]) {
  std::uint32_t k4;
  std::memcpy(&k4, key, 4);
  const std::uint64_t k8 = (static_cast<std::uint64_t>(k4) << 32) | k4;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t v;
    std::memcpy(&v, p + i, 8);
    v ^= k8;
    std::memcpy(p + i, &v, 8);
  }
  for (; i < n; ++i) p[i] = static_cast<char>(p[i] ^ key[i & 3]);
}

std::string acceptKey(std::string_view key) {
  const std::string text = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  unsigned char out[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
  const int n = EVP_EncodeBlock(out, digest, SHA_DIGEST_LENGTH);
  return std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
}

// A route's path as requests name it: from the root.
std::string routePath(std::string path) {
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  return path;
}

std::string pathOf(std::string_view target) {
  return std::string(target.substr(0, target.find('?')));
}

template <class Fields>
std::map<std::string, std::string> lowerCaseHeaders(const Fields& fields) {
  std::map<std::string, std::string> out;
  for (const auto& field : fields) {
    std::string name(field.name_string());
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    out[name] = std::string(field.value());
  }
  return out;
}

}  // namespace

struct FakeConnection::Impl {
  std::shared_ptr<FakeServiceState> state;
  FakeUpgrade upgrade;
  std::weak_ptr<Link> link;
  // Guarded by state->mutex.
  std::vector<FakeFrame> frames;
  bool ended = false;
  bool sendFailed = false;
};

namespace {

// One TCP connection: TLS handshake, HTTP requests, then WebSocket frames.
template <class Stream>
class Peer final : public Link, public std::enable_shared_from_this<Peer<Stream>> {
  static constexpr bool kTls = !std::is_same_v<Stream, tcp::socket>;

 public:
  Peer(std::shared_ptr<FakeServiceState> state, Stream stream)
      : state_(std::move(state)),
        stream_(std::move(stream)),
        sent_(stream_.get_executor(), net::steady_timer::time_point::max()) {}

  net::awaitable<void> run() {
    if constexpr (kTls) {
      auto [ec] = co_await stream_.async_handshake(ssl::stream_base::server,
                                                   net::as_tuple(net::use_awaitable));
      if (ec) co_return;
    }
    beast::flat_buffer buffer;
    for (;;) {
      http::request_parser<http::string_body> parser;
      parser.body_limit(kMaxFrame);
      auto [ec, n] =
          co_await http::async_read(stream_, buffer, parser, net::as_tuple(net::use_awaitable));
      if (ec) break;
      auto request = parser.release();
      if (beast::websocket::is_upgrade(request)) {
        co_await upgrade(request, buffer);
        break;
      }
      if (!co_await answer(request)) break;
    }
    closeTransport();
  }

  void send(std::string frame) override {
    net::post(stream_.get_executor(),
              [self = this->shared_from_this(), f = std::move(frame)]() mutable {
                self->enqueue(std::move(f), false);
              });
  }

  void sendClose(std::string frame) override {
    net::post(stream_.get_executor(),
              [self = this->shared_from_this(), f = std::move(frame)]() mutable {
                if (self->closeSent_) return;
                self->closeSent_ = true;
                self->enqueue(std::move(f), false);
              });
  }

  void drop() override {
    net::post(stream_.get_executor(),
              [self = this->shared_from_this()] { self->closeTransport(); });
  }

 private:
  tcp::socket& lowest() {
    if constexpr (kTls) {
      return stream_.next_layer();
    } else {
      return stream_;
    }
  }

  void closeTransport() {
    error_code ignored;
    lowest().close(ignored);
  }

  void enqueue(std::string frame, bool closeAfter) {
    queue_.push_back({std::move(frame), closeAfter});
    pump();
  }

  void pump() {
    if (writing_ || queue_.empty()) return;
    writing_ = true;
    net::async_write(stream_, net::buffer(queue_.front().first),
                     [self = this->shared_from_this()](error_code ec, std::size_t) {
                       self->writing_ = false;
                       const bool closeAfter = self->queue_.front().second;
                       self->queue_.pop_front();
                       // Still open: the client, not this side, ended the connection.
                       if (ec && self->conn_ && self->lowest().is_open()) {
                         std::lock_guard lock(self->state_->mutex);
                         self->conn_->sendFailed = true;
                       }
                       if (ec || closeAfter) self->closeTransport();
                       if (ec || closeAfter || self->queue_.empty()) {
                         self->sent_.cancel();
                         return;
                       }
                       self->pump();
                     });
  }

  // --- HTTP ----------------------------------------------------------------------

  net::awaitable<bool> answer(const http::request<http::string_body>& request) {
    FakeHttpRequest seen{std::string(request.method_string()), std::string(request.target()),
                         lowerCaseHeaders(request), request.body(),
                         std::chrono::steady_clock::now()};
    int status = 404;
    std::string body = R"({"error":"not_found"})";
    FakeHttpMode mode = FakeHttpMode::answer;
    std::size_t index = 0;
    std::chrono::milliseconds delay{0};
    {
      std::lock_guard lock(state_->mutex);
      index = state_->httpRequests.size();
      const auto route = state_->routes.find({seen.method, pathOf(seen.target)});
      if (route != state_->routes.end()) std::tie(status, body) = route->second;
      const auto delayed = state_->routeDelays.find({seen.method, pathOf(seen.target)});
      if (delayed != state_->routeDelays.end()) delay = delayed->second;
      state_->httpRequests.push_back(std::move(seen));
      mode = state_->httpMode;
    }
    state_->changed.notify_all();
    if (mode == FakeHttpMode::drop) co_return false;
    if (delay.count() > 0) {
      net::steady_timer wait(stream_.get_executor(), delay);
      co_await wait.async_wait(net::use_awaitable);
    }
    // A held route answers once released.
    for (net::steady_timer wait(stream_.get_executor());;) {
      {
        std::lock_guard lock(state_->mutex);
        if (!state_->heldRequests.contains(index) &&
            !state_->heldRoutes.contains(
                {std::string(request.method_string()), pathOf(std::string(request.target()))})) {
          break;
        }
      }
      wait.expires_after(std::chrono::milliseconds(5));
      co_await wait.async_wait(net::use_awaitable);
    }
    if (mode == FakeHttpMode::stall) {
      char sink[512];
      for (;;) {
        auto [ec, n] =
            co_await stream_.async_read_some(net::buffer(sink), net::as_tuple(net::use_awaitable));
        if (ec) {
          {
            std::lock_guard lock(state_->mutex);
            state_->endedHttpRequests.insert(index);
          }
          state_->changed.notify_all();
          co_return false;
        }
      }
    }
    http::response<http::string_body> response{static_cast<http::status>(status),
                                               request.version()};
    response.set(http::field::content_type, "application/json");
    response.body() = std::move(body);
    response.keep_alive(request.keep_alive());
    response.prepare_payload();
    auto [ec, n] = co_await http::async_write(stream_, response, net::as_tuple(net::use_awaitable));
    co_return !ec && request.keep_alive();
  }

  net::awaitable<void> upgrade(const http::request<http::string_body>& request,
                               beast::flat_buffer& leftover) {
    FakeUpgrade seen{std::string(request.target()), lowerCaseHeaders(request)};
    const std::string path = pathOf(seen.target);
    const bool pathOk = path.size() >= 17 && path.ends_with("/machines/connect");
    int refuse = 0;
    std::string refuseBody;
    bool stall = false;
    {
      std::lock_guard lock(state_->mutex);
      state_->upgrades.push_back(seen);
      refuse = pathOk ? state_->refuseStatus : 404;
      refuseBody = pathOk ? state_->refuseBody : R"({"error":"not_found"})";
      stall = state_->stall;
    }
    state_->changed.notify_all();

    if (stall) {
      char sink[512];
      for (;;) {
        auto [ec, n] =
            co_await stream_.async_read_some(net::buffer(sink), net::as_tuple(net::use_awaitable));
        if (ec) co_return;
      }
    }
    if (refuse != 0) {
      http::response<http::string_body> response{static_cast<http::status>(refuse), 11};
      response.set(http::field::content_type, "application/json");
      response.body() = std::move(refuseBody);
      response.keep_alive(false);
      response.prepare_payload();
      co_await http::async_write(stream_, response, net::as_tuple(net::use_awaitable));
      co_return;
    }

    http::response<http::empty_body> response{http::status::switching_protocols, 11};
    response.set(http::field::upgrade, "websocket");
    response.set(http::field::connection, "Upgrade");
    response.set(http::field::sec_websocket_accept,
                 acceptKey(request[http::field::sec_websocket_key]));
    auto [ec, n] = co_await http::async_write(stream_, response, net::as_tuple(net::use_awaitable));
    if (ec) co_return;

    conn_ = std::make_shared<FakeConnection::Impl>();
    conn_->state = state_;
    conn_->upgrade = std::move(seen);
    conn_->link = this->weak_from_this();
    // Bytes that came with the request belong to the first frames.
    buf_.resize(std::max(kReadChunk, leftover.size()));
    end_ = net::buffer_copy(net::buffer(buf_), leftover.data());
    {
      std::lock_guard lock(state_->mutex);
      state_->connections.push_back(conn_);
    }
    state_->changed.notify_all();

    co_await frames();
    // The client may stop sending before it has read all it was sent (a client that drains
    // after its close frame does): what was queued goes out before the connection ends.
    while (writing_) {
      co_await sent_.async_wait(net::as_tuple(net::use_awaitable));
    }

    {
      std::lock_guard lock(state_->mutex);
      conn_->ended = true;
    }
    state_->changed.notify_all();
  }

  // --- WebSocket frames ---------------------------------------------------------

  // Makes `n` bytes available at buf_[begin_]; false when the connection ended.
  net::awaitable<bool> need(std::size_t n) {
    while (end_ - begin_ < n) {
      if (buf_.size() - begin_ < n || end_ == buf_.size()) {
        std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
        if (buf_.size() < n) buf_.resize(n);
        if (buf_.size() - end_ < kReadChunk / 4) buf_.resize(buf_.size() + kReadChunk);
      }
      auto [ec, got] = co_await stream_.async_read_some(
          net::buffer(buf_.data() + end_, buf_.size() - end_), net::as_tuple(net::use_awaitable));
      if (ec) co_return false;
      end_ += got;
    }
    co_return true;
  }

  // Recorded before any answer goes out, so a test that saw the answer finds
  // the frame.
  void record(FakeFrame::Kind kind, const std::string& payload, int closeCode = 0) {
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->record) return;
      conn_->frames.push_back({kind, payload, closeCode});
    }
    state_->changed.notify_all();
  }

  void respond(const std::string& text) {
    std::shared_ptr<const Responder> responder;
    {
      std::lock_guard lock(state_->mutex);
      responder = state_->responder;
    }
    if (!responder || !*responder) return;
    if (auto reply = (*responder)(text)) enqueue(encodeFrame(0x1, *reply), false);
  }

  net::awaitable<void> frames() {
    std::optional<FakeFrame::Kind> message;  // the data message being assembled
    std::string payloadSoFar;
    for (;;) {
      if (!co_await need(2)) co_return;
      const auto b0 = static_cast<unsigned char>(buf_[begin_]);
      const auto b1 = static_cast<unsigned char>(buf_[begin_ + 1]);
      const bool fin = (b0 & 0x80) != 0;
      const int opcode = b0 & 0x0F;
      const bool masked = (b1 & 0x80) != 0;
      const std::size_t len7 = b1 & 0x7F;
      std::size_t header = 2 + (len7 == 126 ? 2 : len7 == 127 ? 8 : 0) + (masked ? 4 : 0);
      if (!co_await need(header)) co_return;
      std::uint64_t length = len7;
      const auto* h = reinterpret_cast<const unsigned char*>(buf_.data() + begin_);
      if (len7 == 126) length = (std::uint64_t{h[2]} << 8) | h[3];
      if (len7 == 127) {
        length = 0;
        for (int i = 0; i < 8; ++i) length = (length << 8) | h[2 + i];
      }
      if (length > kMaxFrame) co_return closeTransport();
      unsigned char key[4] = {0, 0, 0, 0};
      if (masked) std::memcpy(key, h + header - 4, 4);
      if (!co_await need(header + length)) co_return;
      char* p = buf_.data() + begin_ + header;
      if (masked) unmask(p, length, key);
      std::string payload(p, length);
      begin_ += header + length;

      switch (opcode) {
        case 0x0:
        case 0x1:
        case 0x2: {
          if (opcode != 0) {
            message = opcode == 1 ? FakeFrame::Kind::text : FakeFrame::Kind::binary;
            payloadSoFar = std::move(payload);
          } else {
            payloadSoFar += payload;
          }
          if (fin && message) {
            record(*message, payloadSoFar);
            if (*message == FakeFrame::Kind::text) respond(payloadSoFar);
            payloadSoFar.clear();
            message.reset();
          }
          break;
        }
        case 0x8: {
          int code = 1005;
          std::string reason;
          if (payload.size() >= 2) {
            code = (static_cast<unsigned char>(payload[0]) << 8) |
                   static_cast<unsigned char>(payload[1]);
            reason = payload.substr(2);
          }
          record(FakeFrame::Kind::close, reason, code);
          if (closeSent_) {
            closeTransport();
          } else {
            closeSent_ = true;
            enqueue(encodeFrame(0x8, payload.size() >= 2 ? payload.substr(0, 2) : ""), true);
          }
          break;
        }
        case 0x9: {
          record(FakeFrame::Kind::ping, payload);
          bool answerPing = false;
          {
            std::lock_guard lock(state_->mutex);
            answerPing = state_->answerPings;
          }
          if (answerPing) enqueue(encodeFrame(0xA, payload), false);
          break;
        }
        case 0xA:
          record(FakeFrame::Kind::pong, payload);
          break;
        default:
          co_return closeTransport();
      }
    }
  }

  std::shared_ptr<FakeServiceState> state_;
  Stream stream_;
  std::deque<std::pair<std::string, bool>> queue_;  // frame, close the connection after it
  bool writing_ = false;
  // Cancelled each time the writing stops (the queue sent, a failure, a close).
  net::steady_timer sent_;
  bool closeSent_ = false;
  std::shared_ptr<FakeConnection::Impl> conn_;
  std::vector<char> buf_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

std::unique_ptr<ssl::context> serverTlsContext(FakeTls tls) {
  if (tls == FakeTls::none) return nullptr;
  const TestCertificates& certs = testCertificates();
  auto ctx = std::make_unique<ssl::context>(ssl::context::tls_server);
  const std::string& cert = tls == FakeTls::trusted     ? certs.serverCert
                            : tls == FakeTls::wrongHost ? certs.wrongHostCert
                                                        : certs.untrustedCert;
  const std::string& key = tls == FakeTls::trusted     ? certs.serverKey
                           : tls == FakeTls::wrongHost ? certs.wrongHostKey
                                                       : certs.untrustedKey;
  ctx->use_certificate_chain_file(cert);
  ctx->use_private_key_file(key, ssl::context::pem);
  return ctx;
}

}  // namespace

// --- FakeService -------------------------------------------------------------------

struct FakeService::Impl {
  explicit Impl(FakeTls t) : tls(t), ctx(serverTlsContext(t)) {}

  std::shared_ptr<FakeServiceState> state = std::make_shared<FakeServiceState>();
  FakeTls tls;
  std::unique_ptr<ssl::context> ctx;  // outlives the streams, which die with `io`
  net::io_context io{1};
  net::executor_work_guard<net::io_context::executor_type> work{io.get_executor()};
  tcp::acceptor acceptor{io};
  std::uint16_t port = 0;
  std::thread thread;

  net::awaitable<void> acceptLoop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(net::as_tuple(net::use_awaitable));
      if (ec) co_return;
      error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      if (ctx) {
        using Tls = ssl::stream<tcp::socket>;
        auto peer = std::make_shared<Peer<Tls>>(state, Tls(std::move(socket), *ctx));
        net::co_spawn(
            io, [peer]() { return peer->run(); }, net::detached);
      } else {
        auto peer = std::make_shared<Peer<tcp::socket>>(state, std::move(socket));
        net::co_spawn(
            io, [peer]() { return peer->run(); }, net::detached);
      }
    }
  }
};

FakeService::FakeService(FakeTls tls) : impl_(std::make_unique<Impl>(tls)) {
  const tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  impl_->port = impl_->acceptor.local_endpoint().port();
  net::co_spawn(
      impl_->io, [impl = impl_.get()] { return impl->acceptLoop(); }, net::detached);
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

FakeService::~FakeService() {
  impl_->io.stop();
  impl_->thread.join();
  // Connections point back at the state; handles still held keep both alive.
  std::lock_guard lock(impl_->state->mutex);
  impl_->state->connections.clear();
}

std::uint16_t FakeService::port() const {
  return impl_->port;
}

std::string FakeService::baseUrl() const {
  return std::string(impl_->ctx ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port()) + "/";
}

std::string FakeService::httpBaseUrl() const {
  return std::string(impl_->ctx ? "https" : "http") + "://127.0.0.1:" + std::to_string(port()) +
         "/";
}

std::string FakeService::connectUrl() const {
  return baseUrl() + "machines/connect";
}

void FakeService::refuseUpgrades(int status, std::string body) {
  std::lock_guard lock(impl_->state->mutex);
  impl_->state->refuseStatus = status;
  impl_->state->refuseBody = std::move(body);
}

void FakeService::acceptUpgrades() {
  refuseUpgrades(0, {});
}

void FakeService::stallUpgrades(bool stall) {
  std::lock_guard lock(impl_->state->mutex);
  impl_->state->stall = stall;
}

void FakeService::answerPings(bool answer) {
  std::lock_guard lock(impl_->state->mutex);
  impl_->state->answerPings = answer;
}

void FakeService::setTextResponder(Responder responder) {
  auto shared = std::make_shared<const Responder>(std::move(responder));
  std::lock_guard lock(impl_->state->mutex);
  impl_->state->responder = std::move(shared);
}

void FakeService::recordFrames(bool record) {
  std::lock_guard lock(impl_->state->mutex);
  impl_->state->record = record;
}

std::vector<FakeUpgrade> FakeService::upgrades() const {
  std::lock_guard lock(impl_->state->mutex);
  return impl_->state->upgrades;
}

std::optional<FakeUpgrade> FakeService::waitForUpgrade(std::size_t index,
                                                       std::chrono::milliseconds timeout) const {
  auto& state = *impl_->state;
  std::unique_lock lock(state.mutex);
  if (!state.waitUntil(lock, timeout, [&] { return state.upgrades.size() > index; })) {
    return std::nullopt;
  }
  return state.upgrades[index];
}

std::optional<FakeConnection> FakeService::waitForConnection(
    std::size_t index, std::chrono::milliseconds timeout) const {
  auto& state = *impl_->state;
  std::unique_lock lock(state.mutex);
  if (!state.waitUntil(lock, timeout, [&] { return state.connections.size() > index; })) {
    return std::nullopt;
  }
  return FakeConnection(state.connections[index]);
}

void FakeService::route(std::string method, std::string path, int status, std::string body) {
  path = routePath(std::move(path));
  std::lock_guard lock(impl_->state->mutex);
  impl_->state->routes[{std::move(method), std::move(path)}] = {status, std::move(body)};
}

void FakeService::holdRoute(std::string method, std::string path, bool hold) {
  path = routePath(std::move(path));
  std::lock_guard lock(impl_->state->mutex);
  if (hold) {
    impl_->state->heldRoutes.insert({std::move(method), std::move(path)});
  } else {
    impl_->state->heldRoutes.erase({std::move(method), std::move(path)});
  }
}

void FakeService::delayRoute(std::string method, std::string path,
                             std::chrono::milliseconds delay) {
  path = routePath(std::move(path));
  std::lock_guard lock(impl_->state->mutex);
  impl_->state->routeDelays[{std::move(method), std::move(path)}] = delay;
}

void FakeService::holdRequest(std::size_t index, bool hold) {
  std::lock_guard lock(impl_->state->mutex);
  if (hold) {
    impl_->state->heldRequests.insert(index);
  } else {
    impl_->state->heldRequests.erase(index);
  }
}

void FakeService::setHttpMode(FakeHttpMode mode) {
  std::lock_guard lock(impl_->state->mutex);
  impl_->state->httpMode = mode;
}

std::vector<FakeHttpRequest> FakeService::httpRequests() const {
  std::lock_guard lock(impl_->state->mutex);
  return impl_->state->httpRequests;
}

std::optional<FakeHttpRequest> FakeService::waitForHttpRequest(
    std::size_t index, std::chrono::milliseconds timeout) const {
  auto& state = *impl_->state;
  std::unique_lock lock(state.mutex);
  if (!state.waitUntil(lock, timeout, [&] { return state.httpRequests.size() > index; })) {
    return std::nullopt;
  }
  return state.httpRequests[index];
}

bool FakeService::waitForHttpRequestEnd(std::size_t index,
                                        std::chrono::milliseconds timeout) const {
  auto& state = *impl_->state;
  std::unique_lock lock(state.mutex);
  return state.waitUntil(lock, timeout, [&] { return state.endedHttpRequests.contains(index); });
}

// --- FakeConnection -----------------------------------------------------------------

FakeUpgrade FakeConnection::upgrade() const {
  return impl_->upgrade;
}

void FakeConnection::sendText(std::string text) {
  sendFrame(0x1, std::move(text));
}

void FakeConnection::sendBinary(std::string bytes) {
  sendFrame(0x2, std::move(bytes));
}

void FakeConnection::sendFrame(std::uint8_t opcode, std::string payload, bool fin) {
  if (auto link = impl_->link.lock()) link->send(encodeFrame(opcode, payload, fin));
}

void FakeConnection::ping(std::string payload) {
  sendFrame(0x9, std::move(payload));
}

void FakeConnection::close(int code, std::string reason) {
  if (auto link = impl_->link.lock()) link->sendClose(encodeFrame(0x8, closePayload(code, reason)));
}

void FakeConnection::drop() {
  if (auto link = impl_->link.lock()) link->drop();
}

std::vector<FakeFrame> FakeConnection::frames() const {
  std::lock_guard lock(impl_->state->mutex);
  return impl_->frames;
}

bool FakeConnection::sendFailed() const {
  std::lock_guard lock(impl_->state->mutex);
  return impl_->sendFailed;
}

std::optional<FakeFrame> FakeConnection::waitForFrame(std::size_t index,
                                                      std::chrono::milliseconds timeout) const {
  auto& state = *impl_->state;
  std::unique_lock lock(state.mutex);
  if (!state.waitUntil(lock, timeout, [&] { return impl_->frames.size() > index; })) {
    return std::nullopt;
  }
  return impl_->frames[index];
}

bool FakeConnection::waitForEnd(std::chrono::milliseconds timeout) const {
  auto& state = *impl_->state;
  std::unique_lock lock(state.mutex);
  return state.waitUntil(lock, timeout, [&] { return impl_->ended; });
}

std::string FakeUpgrade::header(const std::string& lowerName) const {
  const auto it = headers.find(lowerName);
  return it == headers.end() ? std::string() : it->second;
}

std::string FakeHttpRequest::header(const std::string& lowerName) const {
  const auto it = headers.find(lowerName);
  return it == headers.end() ? std::string() : it->second;
}

}  // namespace kelvo::testing
