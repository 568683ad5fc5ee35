#include "service/websocket_transport.hpp"

#include <algorithm>
#include <atomic>
#include <deque>
#include <type_traits>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "platform/clock.hpp"
#include "service/connect_step.hpp"
#include "service/draining_tcp_stream.hpp"
#include "service/network_context.hpp"
#include "service/network_failure.hpp"
#include "service/network_target.hpp"
#include "service/tls_context.hpp"

namespace kelvo {
namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;
using boost::system::error_code;

// How long the closing handshake may take before the connection is dropped.
constexpr auto kCloseTimeout = std::chrono::seconds(5);
// Outgoing frames are masked through a buffer of this size: bigger means fewer
// system calls for a large message.
constexpr std::size_t kWriteBufferBytes = 128 * 1024;
constexpr std::size_t kMaxCloseReason = 123;

using Target = NetworkTarget;

bool headerIsClean(std::string_view s) {
  return std::none_of(s.begin(), s.end(),
                      [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

int sendableCloseCode(int code) {
  const bool ok = (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) ||
                  (code >= 3000 && code <= 4999);
  return ok ? code : 1000;
}

// Cuts `reason` to the largest whole-character prefix that fits a close frame.
std::string fitCloseReason(std::string reason) {
  if (reason.size() <= kMaxCloseReason) return reason;
  std::size_t n = kMaxCloseReason;
  while (n > 0 && (static_cast<unsigned char>(reason[n]) & 0xC0) == 0x80) --n;
  reason.resize(n);
  return reason;
}

}  // namespace

namespace detail {

// The owner's side: its executor, its handlers, and whether it still listens.
struct Owner {
  Owner(platform::Executor ex, WebSocketHandlers h)
      : executor(std::move(ex)), handlers(std::move(h)) {}
  platform::Executor executor;
  WebSocketHandlers handlers;
  std::atomic<bool> live{true};
};

// Runs `f(handlers)` on the owner's executor, unless the owner stopped listening
// by then.
template <class F>
void deliver(const std::shared_ptr<Owner>& owner, F&& f) {
  if (!owner->live.load(std::memory_order_acquire)) return;
  net::post(owner->executor, [owner, f = std::forward<F>(f)]() mutable {
    if (owner->live.load(std::memory_order_acquire)) f(owner->handlers);
  });
}

// Shared part of a socket: where it runs and whom it reports to. Its do...()
// members run on `strand`.
class WebSocketSession : public std::enable_shared_from_this<WebSocketSession> {
 public:
  WebSocketSession(NetworkContext& network, platform::Executor owner, WebSocketHandlers handlers)
      : strand(net::make_strand(network.executor())),
        owner(std::make_shared<Owner>(std::move(owner), std::move(handlers))) {}
  virtual ~WebSocketSession() = default;

  virtual void doOpen() = 0;
  virtual void doSend(std::string text, std::function<void(bool)> done) = 0;
  virtual void doPing(std::function<void(bool)> pong) = 0;
  virtual void doClose(int code, std::string reason, std::function<void()> ended) = 0;
  virtual void doCancel() = 0;

  net::strand<platform::Executor> strand;
  std::shared_ptr<Owner> owner;
};

}  // namespace detail

namespace {

using detail::deliver;

template <bool kTls>
class Connection final : public detail::WebSocketSession {
  using Next = std::conditional_t<kTls, beast::ssl_stream<DrainingTcpStream>, DrainingTcpStream>;
  using Ws = websocket::stream<Next>;

 public:
  Connection(NetworkContext& network, std::optional<Target> target, std::string invalidWhy,
             WebSocketOptions options, platform::Executor owner, WebSocketHandlers handlers)
      : WebSocketSession(network, std::move(owner), std::move(handlers)),
        target_(std::move(target)),
        invalidWhy_(std::move(invalidWhy)),
        options_(std::move(options)),
        resolver_(strand),
        steadyDeadline_(strand) {}

  ~Connection() override {
    if (clockDeadline_) clockDeadline_->cancel();
  }

  void doOpen() override {
    if (state_ != State::idle || ended_) return;
    state_ = State::connecting;
    if (!target_) return fail(WebSocketFailureKind::invalidRequest, "address: " + invalidWhy_);
    for (const auto& [name, value] : options_.headers) {
      if (name.empty() || !headerIsClean(name) || !headerIsClean(value)) {
        return fail(WebSocketFailureKind::invalidRequest, "header with a line break or empty name");
      }
    }
    if constexpr (kTls) {
      std::string why;
      tlsContext_ = makeTlsContext(options_.extraCaFile, why);
      if (!tlsContext_) return fail(WebSocketFailureKind::tls, why);
    }
    ws_.emplace(makeStream());
    startDeadline();
    net::co_spawn(strand, connect(),
                  [self = self()](const std::exception_ptr& thrown, ConnectResult result) {
                    self->onConnected(thrown, result);
                  });
  }

  void doSend(std::string text, std::function<void(bool)> done) override {
    if (ended_) {
      if (done) deliver(owner, [done = std::move(done)](auto&) { done(false); });
      return;
    }
    writes_.push_back({std::move(text), std::move(done)});
    pumpWrites();
  }

  void doPing(std::function<void(bool)> pong) override {
    if (ended_) {
      if (pong) deliver(owner, [pong = std::move(pong)](auto&) { pong(false); });
      return;
    }
    pings_.push_back({std::to_string(++lastPingId_), std::move(pong), false});
    pumpPings();
  }

  void doClose(int code, std::string reason, std::function<void()> ended) override {
    if (ended) {
      if (shutDown_) {
        ended();
      } else {
        closeWaiters_.push_back(std::move(ended));
      }
    }
    // The owner no longer listens: nothing is reported from here on.
    if (ownerClosed_) return;
    ownerClosed_ = true;
    const bool wasOpen = state_ == State::open && !ended_;
    ended_ = true;
    dropQueuedWrites();
    pings_.clear();
    stopDeadline();
    if (!wasOpen) return shutdown();
    state_ = State::closing;
    websocket::close_reason why(static_cast<std::uint16_t>(sendableCloseCode(code)));
    why.reason = fitCloseReason(std::move(reason));
    ws_->async_close(why, [self = self()](error_code) { self->shutdown(); });
  }

  void doCancel() override {
    if (state_ == State::idle) state_ = State::connecting;
    fail(WebSocketFailureKind::cancelled, "cancelled");
  }

 private:
  enum class State { idle, connecting, open, closing };

  struct Outgoing {
    std::string text;
    std::function<void(bool)> done;
  };
  struct Ping {
    std::string payload;
    std::function<void(bool)> pong;
    bool sent;
  };

  std::shared_ptr<Connection> self() {
    return std::static_pointer_cast<Connection>(shared_from_this());
  }

  Ws makeStream() {
    if constexpr (kTls) {
      return Ws(strand, *tlsContext_);
    } else {
      return Ws(strand);
    }
  }

  // --- Upgrade time-out ------------------------------------------------------

  void startDeadline() {
    std::weak_ptr<Connection> weak = self();
    auto expired = [weak] {
      if (auto s = weak.lock()) s->onDeadline();
    };
    if (options_.clock) {
      clockDeadline_ = options_.clock->makeTimer(strand);
      clockDeadline_->wait(options_.upgradeTimeout, [expired](bool cancelled) {
        if (!cancelled) expired();
      });
      return;
    }
    steadyDeadline_.expires_after(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(options_.upgradeTimeout));
    steadyDeadline_.async_wait([expired](error_code ec) {
      if (!ec) expired();
    });
  }

  void stopDeadline() {
    if (clockDeadline_) clockDeadline_->cancel();
    steadyDeadline_.cancel();
  }

  void onDeadline() {
    if (state_ == State::connecting && !ended_) {
      fail(WebSocketFailureKind::timedOut, "upgrade timed out");
    }
  }

  // --- Connecting --------------------------------------------------------------

  net::awaitable<ConnectResult> connect() {
    auto& socket = beast::get_lowest_layer(*ws_).socket();
    auto stopped = [this] { return ended_; };
    if constexpr (kTls) {
      return connectStep(resolver_, socket, &ws_->next_layer(), *target_, stopped);
    } else {
      return connectStep<beast::ssl_stream<DrainingTcpStream>>(resolver_, socket, nullptr, *target_,
                                                               stopped);
    }
  }

  void onConnected(const std::exception_ptr& thrown, ConnectResult result) {
    if (ended_) return;
    if (thrown) return fail(WebSocketFailureKind::unreachable, "connect: failed");
    if (result.error && result.stage == ConnectStage::address) {
      return fail(WebSocketFailureKind::invalidRequest, "address: " + result.error.message());
    }
    if (result.error) return fail(result.error, toString(result.stage));
    upgrade();
  }

  void upgrade() {
    auto& ws = *ws_;
    ws.set_option(websocket::stream_base::decorator(
        [headers = options_.headers](websocket::request_type& request) {
          for (const auto& [name, value] : headers) request.set(name, value);
        }));
    // The upgrade deadline above covers the opening handshake.
    ws.set_option(websocket::stream_base::timeout{websocket::stream_base::none(),
                                                  websocket::stream_base::none(), false});
    ws.read_message_max(options_.maxMessageBytes);
    ws.auto_fragment(false);
    ws.write_buffer_bytes(kWriteBufferBytes);
    ws.async_handshake(response_, target_->hostHeader, target_->path,
                       [self = self()](error_code ec) { self->onUpgraded(ec); });
  }

  void onUpgraded(error_code ec) {
    if (ended_) return;
    stopDeadline();
    if (ec) {
      WebSocketFailure f;
      f.kind = ec == websocket::error::upgrade_declined ? WebSocketFailureKind::refused
                                                        : webSocketFailureKind(ec, false);
      if (response_.result_int() != 0) f.httpStatus = static_cast<int>(response_.result_int());
      if (f.kind == WebSocketFailureKind::refused) {
        const std::string& body = response_.body();
        f.responseBody = body.substr(0, std::min(body.size(), WebSocketFailure::kMaxRefusalBody));
      }
      f.message = "upgrade: " + ec.message();
      if (f.httpStatus) {
        f.message +=
            " (" + std::to_string(*f.httpStatus) + " " + std::string(response_.reason()) + ")";
      }
      return fail(std::move(f));
    }
    state_ = State::open;
    response_.body().clear();
    ws_->set_option(
        websocket::stream_base::timeout{kCloseTimeout, websocket::stream_base::none(), false});
    ws_->control_callback([this](websocket::frame_type kind, beast::string_view payload) {
      onControl(kind, payload);
    });
    deliver(owner, [](WebSocketHandlers& h) {
      if (h.opened) h.opened();
    });
    read();
    pumpWrites();
    pumpPings();
  }

  // --- Open socket ---------------------------------------------------------------

  void read() {
    incoming_.clear();
    incomingBuffer_.emplace(net::dynamic_buffer(incoming_));
    ws_->async_read(*incomingBuffer_,
                    [self = self()](error_code ec, std::size_t) { self->onRead(ec); });
  }

  void onRead(error_code ec) {
    if (ended_) {
      // While the owner's close handshake runs, keep reading so the peer's close
      // frame is seen; the close completion drops the connection.
      if (!ec && state_ == State::closing) read();
      return;
    }
    if (ec) return fail(ec, "read");
    incomingBuffer_.reset();
    std::string message = std::move(incoming_);
    if (ws_->got_text()) {
      deliver(owner, [m = std::move(message)](WebSocketHandlers& h) mutable {
        if (h.text) h.text(std::move(m));
      });
    } else {
      deliver(owner, [m = std::move(message)](WebSocketHandlers& h) mutable {
        if (h.binary) h.binary(std::move(m));
      });
    }
    read();
  }

  // Called by Beast inside the pending read.
  void onControl(websocket::frame_type kind, beast::string_view payload) {
    if (ended_) return;
    if (kind == websocket::frame_type::pong) {
      const auto match = std::find_if(pings_.begin(), pings_.end(), [&](const Ping& p) {
        return p.sent && p.payload == payload;
      });
      if (match == pings_.end()) return;  // unsolicited or stale
      for (auto it = pings_.begin(); it != std::next(match); ++it) {
        if (it->pong) deliver(owner, [pong = std::move(it->pong)](auto&) { pong(true); });
      }
      pings_.erase(pings_.begin(), std::next(match));
    } else if (kind == websocket::frame_type::close) {
      // Beast answers the close frame and ends the pending read; report now.
      const websocket::close_reason& why = ws_->reason();
      const int code = why.code == websocket::close_code::none ? 1005 : static_cast<int>(why.code);
      end();
      deliver(owner, [code, reason = std::string(why.reason.data(), why.reason.size())](
                         WebSocketHandlers& h) mutable {
        if (h.closed) h.closed(code, std::move(reason));
      });
    }
  }

  void pumpWrites() {
    if (state_ != State::open || ended_ || writing_ || writes_.empty()) return;
    writing_ = true;
    ws_->text(true);
    ws_->async_write(net::buffer(writes_.front().text),
                     [self = self()](error_code ec, std::size_t) { self->onWritten(ec); });
  }

  void onWritten(error_code ec) {
    writing_ = false;
    Outgoing done = std::move(writes_.front());
    writes_.pop_front();
    if (ended_) return;  // already answered
    if (done.done) deliver(owner, [d = std::move(done.done), ok = !ec](auto&) { d(ok); });
    if (ec && readIsEnding()) return;
    if (ec) return fail(ec, "write");
    pumpWrites();
  }

  // Answers every send with false and forgets those not yet started; the one
  // being written keeps its buffer until its completion.
  void dropQueuedWrites() {
    for (Outgoing& w : writes_) {
      if (w.done) deliver(owner, [d = std::move(w.done)](auto&) { d(false); });
      w.done = nullptr;
    }
    writes_.erase(writes_.begin() + (writing_ ? 1 : 0), writes_.end());
  }

  void pumpPings() {
    if (state_ != State::open || ended_ || pinging_) return;
    auto next = std::find_if(pings_.begin(), pings_.end(), [](const Ping& p) { return !p.sent; });
    if (next == pings_.end()) return;
    next->sent = true;
    pinging_ = true;
    ws_->async_ping(websocket::ping_data(next->payload), [self = self()](error_code ec) {
      self->pinging_ = false;
      if (self->ended_) return;
      if (ec && self->readIsEnding()) return;
      if (ec) return self->fail(ec, "ping");
      self->pumpPings();
    });
  }

  // --- Ending ----------------------------------------------------------------------

  // Marks the socket ended and answers every waiting send and ping with false.
  void end() {
    ended_ = true;
    stopDeadline();
    dropQueuedWrites();
    for (auto& p : pings_) {
      if (p.pong) deliver(owner, [pong = std::move(p.pong)](auto&) { pong(false); });
    }
    pings_.clear();
  }

  // Beast closes on its own when the pending read meets a protocol fault (a frame over the
  // limit answers with close 1009), then reads the rest of the peer's data before that read
  // completes. A write or ping refused in that time must not drop the socket under the
  // peer, which would see a reset instead of the close; the read's completion ends it.
  bool readIsEnding() const { return state_ == State::open && ws_ && !ws_->is_open(); }

  void fail(error_code ec, std::string_view stage) {
    fail(webSocketFailureKind(ec, state_ == State::open), std::string(stage) + ": " + ec.message());
  }

  void fail(WebSocketFailureKind kind, std::string message) {
    WebSocketFailure f;
    f.kind = kind;
    if (state_ == State::open) f.httpStatus = 101;
    f.message = std::move(message);
    fail(std::move(f));
  }

  void fail(WebSocketFailure failure) {
    if (ended_) return;
    end();
    deliver(owner, [f = std::move(failure)](WebSocketHandlers& h) mutable {
      if (h.failed) h.failed(std::move(f));
    });
    shutdown();
  }

  // Drops the connection; pending operations complete with errors and let go of
  // this session. Whoever waits for the close hears of it now.
  void shutdown() {
    shutDown_ = true;
    for (auto& ended : std::exchange(closeWaiters_, {})) ended();
    stopDeadline();
    resolver_.cancel();
    if (ws_) {
      error_code ignored;
      beast::get_lowest_layer(*ws_).socket().close(ignored);
    }
  }

  std::optional<Target> target_;
  std::string invalidWhy_;
  WebSocketOptions options_;
  tcp::resolver resolver_;
  net::steady_timer steadyDeadline_;
  std::shared_ptr<platform::TimerImpl> clockDeadline_;
  std::shared_ptr<ssl::context> tlsContext_;  // outlives ws_ (declared before it)
  std::optional<Ws> ws_;
  websocket::response_type response_;
  std::string incoming_;
  std::optional<net::dynamic_string_buffer<char, std::char_traits<char>, std::allocator<char>>>
      incomingBuffer_;
  std::deque<Outgoing> writes_;
  std::deque<Ping> pings_;
  std::uint64_t lastPingId_ = 0;
  State state_ = State::idle;
  bool ended_ = false;  // reported its end, or the owner closed it
  bool ownerClosed_ = false;
  bool shutDown_ = false;
  std::vector<std::function<void()>> closeWaiters_;
  bool writing_ = false;
  bool pinging_ = false;
};

}  // namespace

std::string_view toString(WebSocketFailureKind kind) {
  switch (kind) {
    case WebSocketFailureKind::invalidRequest:
      return "invalid request";
    case WebSocketFailureKind::unreachable:
      return "unreachable";
    case WebSocketFailureKind::offline:
      return "offline";
    case WebSocketFailureKind::timedOut:
      return "timed out";
    case WebSocketFailureKind::tls:
      return "TLS";
    case WebSocketFailureKind::refused:
      return "refused";
    case WebSocketFailureKind::protocol:
      return "protocol";
    case WebSocketFailureKind::tooBig:
      return "too big";
    case WebSocketFailureKind::lost:
      return "lost";
    case WebSocketFailureKind::cancelled:
      return "cancelled";
  }
  return "unknown";
}

WebSocketTransport::WebSocketTransport(NetworkContext& network, std::string url,
                                       WebSocketOptions options, platform::Executor owner,
                                       WebSocketHandlers handlers) {
  std::string why;
  std::optional<Target> target = parseNetworkTarget(url, TargetSchemes::httpAndWebSocket, why);
  if (target && target->tls) {
    session_ = std::make_shared<Connection<true>>(network, std::move(target), std::move(why),
                                                  std::move(options), std::move(owner),
                                                  std::move(handlers));
  } else {
    session_ = std::make_shared<Connection<false>>(network, std::move(target), std::move(why),
                                                   std::move(options), std::move(owner),
                                                   std::move(handlers));
  }
}

WebSocketTransport::~WebSocketTransport() {
  close(1001, {});
}

void WebSocketTransport::open() {
  net::post(session_->strand, [s = session_] { s->doOpen(); });
}

void WebSocketTransport::sendText(std::string text, std::function<void(bool)> done) {
  net::post(session_->strand, [s = session_, t = std::move(text), d = std::move(done)]() mutable {
    s->doSend(std::move(t), std::move(d));
  });
}

void WebSocketTransport::ping(std::function<void(bool)> pong) {
  net::post(session_->strand,
            [s = session_, p = std::move(pong)]() mutable { s->doPing(std::move(p)); });
}

void WebSocketTransport::close(int code, std::string reason, std::function<void()> ended) {
  session_->owner->live.store(false, std::memory_order_release);
  net::post(session_->strand,
            [s = session_, code, r = std::move(reason), e = std::move(ended)]() mutable {
              s->doClose(code, std::move(r), std::move(e));
            });
}

void WebSocketTransport::cancel() {
  net::post(session_->strand, [s = session_] { s->doCancel(); });
}

}  // namespace kelvo
