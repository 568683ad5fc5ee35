#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/executor.hpp"

namespace kelvo::platform {
class Clock;
}

namespace kelvo {

class NetworkContext;
namespace detail {
class WebSocketSession;
}

// Why a socket failed, in the terms its owner classifies failures by.
enum class WebSocketFailureKind {
  invalidRequest,  // the address is not ws/wss (or http/https) with a host, or a header is unusable
  unreachable,     // host not found, connection refused, host unreachable
  offline,         // no network: network unreachable, name resolution unavailable
  timedOut,        // the upgrade did not complete within its time-out
  tls,             // TLS handshake failed: untrusted certificate, wrong host name, ...
  refused,         // the upgrade was answered with an HTTP response other than 101
  protocol,        // the peer broke the WebSocket protocol (invalid UTF-8 text, bad frame, ...)
  tooBig,          // an incoming message exceeded the size limit
  lost,            // the connection broke (reset, end of stream without a close frame)
  cancelled,       // the owner called cancel()
};

struct WebSocketFailure {
  WebSocketFailureKind kind = WebSocketFailureKind::lost;
  // Status of the upgrade response when one was received: 101 once the socket
  // was open, 401, 426, ... when the upgrade was refused.
  std::optional<int> httpStatus;
  // Start of the body of a refused upgrade (at most kMaxRefusalBody bytes).
  std::string responseBody;
  // Technical description, for diagnostics (never contains header values).
  std::string message;

  static constexpr std::size_t kMaxRefusalBody = 4096;
};

std::string_view toString(WebSocketFailureKind kind);

struct WebSocketOptions {
  // Extra upgrade request headers, e.g. {"Authorization", "Bearer ..."}.
  std::vector<std::pair<std::string, std::string>> headers;
  // From open() until the upgrade completed: name resolution, TCP, TLS and the
  // HTTP upgrade together.
  std::chrono::nanoseconds upgradeTimeout = std::chrono::seconds(60);
  // The clock the upgrade time-out runs on; null: the steady clock. It must
  // outlive the NetworkContext's work on this socket.
  platform::Clock* clock = nullptr;
  // Largest incoming message; a bigger one fails the socket (close code 1009).
  std::size_t maxMessageBytes = 16 * 1024 * 1024;
  // A PEM file of certificates trusted in addition to the system's (tests).
  std::string extraCaFile;
};

// What the socket reports to its owner. Every callback runs on the owner's
// executor, in the order the events happened on the socket. Exactly one of
// `closed` and `failed` ends a socket's reports, unless the owner closed it.
struct WebSocketHandlers {
  std::function<void()> opened;                              // upgrade completed
  std::function<void(std::string text)> text;                // one text message
  std::function<void(std::string bytes)> binary;             // one binary message
  std::function<void(int code, std::string reason)> closed;  // the peer closed
  std::function<void(WebSocketFailure failure)> failed;
};

// One WebSocket client connection (one socket; make a new transport to
// reconnect). The I/O runs on the network thread of a NetworkContext, which
// keeps a read pending at all times once the socket is open, so pongs and the
// peer's close frame are seen however long the owner takes with a message.
//
// Late callbacks: after close() or destruction, no callback of this transport
// runs any more (send completions and pong callbacks included), provided
// close()/destruction happen on the owner's executor; a callback already running
// elsewhere cannot be recalled, so call them there. After cancel(), the owner
// gets `failed` with kind Cancelled (unless the socket already ended), then
// nothing more.
//
// Every member may be called from any thread. The NetworkContext must outlive
// the transport, and the owner's executor must stay valid (its context may be
// stopped) until the NetworkContext is stopped: the network thread may still
// post a callback, which then finds the owner gone and drops it.
class WebSocketTransport {
 public:
  // `url`: "ws://" or "wss://" (also "http://", "https://"), with path and query.
  // wss verifies the server certificate against the system's trust store (and
  // options.extraCaFile) and the address's host name (sent as SNI too).
  WebSocketTransport(NetworkContext& network, std::string url, WebSocketOptions options,
                     platform::Executor owner, WebSocketHandlers handlers);
  // Closes with 1001 (going away) when open, drops the connection otherwise.
  ~WebSocketTransport();
  WebSocketTransport(const WebSocketTransport&) = delete;
  WebSocketTransport& operator=(const WebSocketTransport&) = delete;

  // Starts connecting. Once.
  void open();

  // Sends one text message. Messages go out one at a time in call order; those
  // sent before the upgrade completes wait for it. `done(true)` when the message
  // was written, `done(false)` when the socket ended first (answered before its
  // `closed`/`failed`). `text` must be UTF-8.
  void sendText(std::string text, std::function<void(bool sent)> done = {});

  // Sends a ping; `pong(true)` when its pong arrives, `pong(false)` when the
  // socket ends first. A pong answers its own ping and every earlier one. Pings
  // made before the upgrade completes wait for it.
  void ping(std::function<void(bool ponged)> pong);

  // Closes with a close frame (code 1000-4999; others become 1000; the reason is
  // cut to 123 bytes). Queued messages not yet written are dropped. Nothing is
  // reported after this, except to `ended`, which runs on the network thread once
  // the connection is gone: the peer answered the close (or the closing handshake
  // ran out its 5 s), or the socket was not open or had already ended.
  void close(int code = 1000, std::string reason = {}, std::function<void()> ended = {});

  // Drops the connection at once, without a close frame, and reports `failed`
  // (Cancelled).
  void cancel();

 private:
  std::shared_ptr<detail::WebSocketSession> session_;
};

}  // namespace kelvo
