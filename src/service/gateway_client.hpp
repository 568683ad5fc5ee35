#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>

#include "platform/clock.hpp"
#include "platform/executor.hpp"
#include "protocol/heartbeat_report.hpp"
#include "protocol/machine_event.hpp"
#include "protocol/rpc_frame.hpp"
#include "service/gateway_connection_state.hpp"
#include "service/message_socket.hpp"

namespace kelvo {

class NetworkContext;

// Executes one request: the frame in, the reply to send (or none) out. Called
// on the client's executor and awaited there; it may hop elsewhere (runOn). The
// client keeps its own copy of the function alive for the duration of each
// call. An exception is answered with "internal_error".
using GatewayRequestHandler =
    std::function<boost::asio::awaitable<std::optional<RpcReply>, platform::Executor>(RpcFrame)>;

// The status report of one heartbeat, built on the client's executor (it may
// hop elsewhere); none, or an exception, skips that heartbeat.
using HeartbeatSource =
    std::function<boost::asio::awaitable<std::optional<HeartbeatReport>, platform::Executor>()>;

// The largest request frame the service may send: a file upload carries a file
// of up to 104,857,600 bytes as 139,810,136 bytes of Base64 text in one frame.
// 8 MiB more hold the rest of the frame (path, hash, ids) and the "\/" escapes a
// JSON writer may put in place of the slashes of the Base64 text (about one
// character in 64, some 2.2 MB). 148,198,744 bytes, about 141 MiB.
inline constexpr std::size_t kMaxRequestFrameBytes =
    (104'857'600 + 2) / 3 * 4 + std::size_t{8} * 1024 * 1024;

struct GatewayClientSettings {
  // The service's WebSocket base address; the socket goes to
  // base + "machines/connect".
  std::string gatewayURL;
  // Sent in the upgrade request header "X-Kelvo-App-Version".
  std::string appVersion;
  // Receives every published state, on the client's executor.
  std::function<void(const GatewayConnectionState&)> onState;
  // Builds each heartbeat; empty: no heartbeats.
  HeartbeatSource heartbeat;
  // The random factor of each reconnect delay, in [1.0, 1.3] (values outside
  // are clamped). Empty: drawn uniformly from the system's random source.
  std::function<double()> randomFactor;
  // A PEM file of certificates trusted besides the system's (tests).
  std::string extraCaFile;
  // The largest request frame; a bigger one fails the socket (close 1009) and is
  // reconnected to later.
  std::size_t maxRequestBytes = kMaxRequestFrameBytes;
  // Received requests waiting for the one in progress may take this many bytes;
  // a service that sends more is dropped (and reconnected to later). One
  // largest request and 64 MiB of smaller ones fit.
  std::size_t maxQueuedBytes = kMaxRequestFrameBytes + 64 * 1024 * 1024;
};

// The one WebSocket to the service, as an actor on its own serial executor.
//
// connect() opens a socket with the machine token and keeps it: requests are
// handed to the handler one at a time (the next only after the previous reply
// went out), a heartbeat goes out at once and every 15 s, a ping 5 s after
// opening and 20 s after each pong (no pong within 15 s drops the socket), and
// a socket that ends is classified: a rejected token or a required update stop
// the client until connect() is called again; anything else is retried after
// 1, 2, 4, 8, 16, then 30 s, each times a random factor of 1.0 to 1.3, counted
// from the last sign of life (a message received, a completed send, a pong).
// Every socket has a generation; work of a replaced socket changes nothing.
// Failures are never raised: they are published as GatewayConnectionState.
//
// Every member may be called from any thread; operations run on the client's
// executor (which must be serial) in call order and the calls return at once. All waits run on the
// given continuous clock; the next-attempt time of `retrying` is wall time.
// The NetworkContext (or what the socket factory uses) and the clocks must outlive the client's
// work: destroy the client, let its executor run what that queued, then stop the NetworkContext.
class GatewayClient {
 public:
  static constexpr std::chrono::seconds kHeartbeatInterval{15};
  static constexpr std::chrono::seconds kFirstPingDelay{5};
  static constexpr std::chrono::seconds kPingInterval{20};
  static constexpr std::chrono::seconds kPongTimeout{15};
  static constexpr std::chrono::seconds kUpgradeTimeout{60};

  // Starts stopped and `notLinked`, without a socket. Its sockets are WebSockets on `network`.
  GatewayClient(NetworkContext& network, platform::Executor executor, platform::Clock& continuous,
                platform::WallClock& wall, GatewayClientSettings settings);
  // The same over sockets that `sockets` makes (tests use in-memory ones).
  GatewayClient(MessageSocketFactory sockets, platform::Executor executor,
                platform::Clock& continuous, platform::WallClock& wall,
                GatewayClientSettings settings);
  // Closes the socket (1001) and ends the client's loops, on its executor. No
  // state is published after this.
  ~GatewayClient();
  GatewayClient(const GatewayClient&) = delete;
  GatewayClient& operator=(const GatewayClient&) = delete;

  // Keeps the token and the handler (replacing earlier ones), restarts the
  // attempt count and opens a socket, replacing a live one. Publishes
  // `connecting`.
  void connect(std::string machineToken, GatewayRequestHandler handler);

  // Forgets the token, closes the socket (1001), cancels heartbeats, pings and
  // a pending reconnection, and publishes `notLinked` (every time).
  void stop();

  // For the program's end: closes the socket (1001) and ends the client for good, as its
  // destruction does, without publishing anything. `closed` runs on any thread once the closing
  // handshake ended: the service answered the close, it ran out its 5 s, or the connection was
  // already gone (at once without a socket). Bounding the wait is the caller's.
  void goAway(std::function<void()> closed);

  // Opens a new socket at once, replacing a live one (closed with 1001), with a
  // fresh attempt count. Does nothing while stopped, without a token, or after
  // the token was rejected or an update is required.
  void reconnectNow();

  // Sends the object as one text frame on the current socket; dropped without a
  // word when there is no socket or it cannot be written as JSON.
  void send(boost::json::object frame);

  // Sends the event frame {"event", "data", "connectionId"?}, like send().
  void sendEvent(MachineEventType event, std::optional<std::string> connectionId,
                 boost::json::object data = {});

  // The last published state.
  GatewayConnectionState state() const;

  const platform::Executor& executor() const;

 private:
  class Core;
  std::shared_ptr<Core> core_;
};

}  // namespace kelvo
