#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/executor.hpp"
#include "service/websocket_transport.hpp"

namespace kelvo {

class NetworkContext;

// One connection to the service that carries whole messages: the part of a WebSocket the gateway
// client uses. The contract is WebSocketTransport's: callbacks arrive on the owner's executor in
// order, exactly one of `closed` and `failed` ends the reports unless the owner closed the socket,
// and after close() or destruction on the owner's executor nothing more is reported.
class MessageSocket {
 public:
  virtual ~MessageSocket() = default;

  // Starts connecting. Once.
  virtual void open() = 0;
  // Sends one text message after the earlier ones; those sent before the socket opened wait for
  // it. `done(true)` once written, `done(false)` when the socket ended first.
  virtual void sendText(std::string text, std::function<void(bool sent)> done) = 0;
  // `pong(true)` when the answer arrives, `pong(false)` when the socket ends first.
  virtual void ping(std::function<void(bool ponged)> pong) = 0;
  // Closes with a close frame; nothing is reported after this, except to `ended` (when given),
  // which runs on any thread once the connection is gone (WebSocketTransport::close).
  virtual void close(int code, std::string reason, std::function<void()> ended) = 0;
  // Drops the connection at once and reports `failed` (Cancelled).
  virtual void cancel() = 0;
};

// Makes one unopened socket to `url` that reports to `handlers` on `owner`.
using MessageSocketFactory = std::function<std::unique_ptr<MessageSocket>(
    std::string url, WebSocketOptions options, platform::Executor owner,
    WebSocketHandlers handlers)>;

// Sockets that are WebSocketTransports on `network`, which must outlive them.
MessageSocketFactory webSocketFactory(NetworkContext& network);

}  // namespace kelvo
