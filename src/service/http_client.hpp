#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "base/expected.hpp"
#include "platform/clock.hpp"
#include "platform/executor.hpp"

namespace kelvo {

class NetworkContext;
namespace detail {
struct HttpClientShared;
}

struct HttpRequest {
  std::string method = "GET";
  // "http://" or "https://" with host, optional port, path and query.
  std::string url;
  // Sent as given, in order. "Host" is added from the address unless given;
  // "Content-Length" is always computed from the body.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // When not empty, the body is streamed from this file instead (`body` must
  // then be empty), so large uploads never sit in memory.
  std::string bodyFile;
  // Bounds the whole exchange: name resolution, connection, TLS, request and
  // response.
  platform::Duration timeout = std::chrono::seconds(60);
};

struct HttpResponse {
  int status = 0;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // as received, in order

  // Value of the first header named `name` (case-insensitive), empty when absent.
  std::string header(std::string_view name) const;
};

enum class HttpErrorKind {
  invalidAddress,  // not an http/https address with a host
  invalidRequest,  // unusable method or header (line breaks, NUL), unreadable body file
  cannotConnect,   // host not found, connection refused, host unreachable
  offline,         // no network: network unreachable, name resolution unavailable
  tlsFailure,      // TLS handshake failed: untrusted certificate, wrong host name, ...
  timedOut,        // the exchange did not finish within the request's time-out
  connectionLost,  // the connection broke before the whole response arrived
  badResponse,     // the answer is not HTTP
  tooLarge,        // the response's body (or its header) exceeds the client's limit
  cancelled,       // HttpClient::cancel(), the client's destruction, or the caller's cancellation
};

std::string_view toString(HttpErrorKind kind);

struct HttpError {
  HttpErrorKind kind = HttpErrorKind::connectionLost;
  // Technical description for logs. Never holds header values, bodies or the
  // address's path and query (upload addresses carry signatures there).
  std::string message;
};

using HttpResult = Expected<HttpResponse, HttpError>;

struct HttpClientOptions {
  // A PEM file of certificates trusted in addition to the system's (tests).
  std::string extraCaFile;
  // The clock request time-outs run on; null: the steady clock. It must outlive
  // the client's requests.
  platform::Clock* clock = nullptr;
  // Largest response body accepted; a bigger one fails the request (TooLarge).
  std::size_t maxBodyBytes = 16 * 1024 * 1024;
  // Exchanges of this client under way at once (at least 1). A request past them waits its turn,
  // in order of sending and holding no socket, for one to end; its time-out runs meanwhile, and
  // cancel() ends it like any other.
  std::size_t maxInFlight = 4;
};

// Makes HTTP/1.1 requests, one connection per request and at most options.maxInFlight at once,
// on the network thread of a NetworkContext. Any status is a response (redirects are not
// followed); only a failure to get a whole response is an error. https verifies the server
// certificate against the system's trust store (and options.extraCaFile) and the address's host
// name, which is sent as SNI too.
//
// Every member may be called from any thread. The NetworkContext must outlive
// the client and every send() in flight.
class HttpClient {
 public:
  explicit HttpClient(NetworkContext& network, HttpClientOptions options = {});
  // Cancels the requests in flight.
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Runs one exchange on the network thread and resumes the caller on its own
  // executor with the response or the error. The first call reads the trust
  // store on the caller's thread (tens of milliseconds). Cancelling the awaiting
  // coroutine (terminal cancellation) ends the exchange with Cancelled.
  boost::asio::awaitable<HttpResult, platform::Executor> send(HttpRequest request);

  // Ends every request in flight with Cancelled; later requests are not affected.
  void cancel();

 private:
  std::shared_ptr<detail::HttpClientShared> shared_;
};

}  // namespace kelvo
