#pragma once

#include <boost/system/error_code.hpp>

#include "service/http_client.hpp"
#include "service/websocket_transport.hpp"

namespace kelvo {

// What an I/O error of a client connection means, the same for both clients; each client
// then names it in its own failure kinds (below), by where the error happened.
enum class NetworkFailure {
  cancelled,          // the operation was aborted (cancel, close, time-out)
  timedOut,           // a stream's own time-out ran out
  offline,            // no network, or name resolution unavailable for now
  unreachable,        // host not found, connection refused, host unreachable
  tls,                // TLS failed: untrusted certificate, wrong host name, protocol
  tlsTruncated,       // the peer ended the connection without ending TLS
  httpLimit,          // an HTTP header or body over its limit
  messageTooBig,      // a WebSocket message over its limit
  webSocketClosed,    // the WebSocket was already closed
  httpEndedEarly,     // an HTTP message ended before it was complete
  ended,              // end of file, connection reset or aborted, broken pipe
  httpProtocol,       // the peer broke HTTP
  webSocketProtocol,  // the peer broke the WebSocket protocol
  other,
};

// The one table of known errors.
NetworkFailure classifyNetworkError(const boost::system::error_code& ec);

// Where the HTTP client met an error.
enum class HttpStage { connect, handshake, exchange };

// `opened`: the WebSocket upgrade had completed.
WebSocketFailureKind webSocketFailureKind(const boost::system::error_code& ec, bool opened);
HttpErrorKind httpErrorKind(const boost::system::error_code& ec, HttpStage stage);

}  // namespace kelvo
