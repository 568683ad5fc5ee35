#include "service/network_failure.hpp"

#include <array>
#include <utility>

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/websocket/error.hpp>

namespace kelvo {
namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using boost::system::error_code;
using F = NetworkFailure;

const std::array<std::pair<error_code, NetworkFailure>, 22>& knownErrors() {
  static const std::array<std::pair<error_code, NetworkFailure>, 22> table = {{
      {net::error::operation_aborted, F::cancelled},
      {beast::error::timeout, F::timedOut},
      {net::error::network_unreachable, F::offline},
      {net::error::network_down, F::offline},
      {net::error::host_not_found_try_again, F::offline},
      {net::error::connection_refused, F::unreachable},
      {net::error::host_unreachable, F::unreachable},
      {net::error::host_not_found, F::unreachable},
      {net::error::no_data, F::unreachable},
      {net::error::service_not_found, F::unreachable},
      {ssl::error::stream_truncated, F::tlsTruncated},
      {http::error::body_limit, F::httpLimit},
      {http::error::header_limit, F::httpLimit},
      {http::error::buffer_overflow, F::httpLimit},
      {websocket::error::message_too_big, F::messageTooBig},
      {websocket::error::closed, F::webSocketClosed},
      {http::error::end_of_stream, F::httpEndedEarly},
      {http::error::partial_message, F::httpEndedEarly},
      {net::error::eof, F::ended},
      {net::error::connection_reset, F::ended},
      {net::error::connection_aborted, F::ended},
      {net::error::broken_pipe, F::ended},
  }};
  return table;
}

}  // namespace

NetworkFailure classifyNetworkError(const error_code& ec) {
  for (const auto& [known, failure] : knownErrors()) {
    if (ec == known) return failure;
  }
  // Then by the layer the error comes from.
  if (ec.category() == net::error::get_ssl_category() ||
      ec.category() == ssl::error::get_stream_category()) {
    return F::tls;
  }
  if (ec.category() == websocket::make_error_code(websocket::error::closed).category()) {
    return F::webSocketProtocol;
  }
  if (ec.category() == http::make_error_code(http::error::bad_version).category()) {
    return F::httpProtocol;
  }
  return F::other;
}

WebSocketFailureKind webSocketFailureKind(const error_code& ec, bool opened) {
  using K = WebSocketFailureKind;
  switch (classifyNetworkError(ec)) {
    case F::cancelled:
      return K::cancelled;
    case F::timedOut:
      return opened ? K::lost : K::timedOut;
    case F::tlsTruncated:
    case F::webSocketClosed:
      return K::lost;
    case F::tls:
      return K::tls;
    case F::messageTooBig:
      return K::tooBig;
    case F::httpLimit:
    case F::httpEndedEarly:
    case F::httpProtocol:
    case F::webSocketProtocol:
      return K::protocol;
    case F::offline:
      return K::offline;
    case F::unreachable:
      return K::unreachable;
    case F::ended:
    case F::other:
      break;
  }
  return opened ? K::lost : K::unreachable;
}

HttpErrorKind httpErrorKind(const error_code& ec, HttpStage stage) {
  using K = HttpErrorKind;
  const NetworkFailure failure = classifyNetworkError(ec);
  if (failure == F::cancelled) return K::cancelled;
  if (failure == F::httpLimit) return K::tooLarge;
  switch (stage) {
    case HttpStage::connect:
      return failure == F::offline ? K::offline : K::cannotConnect;
    case HttpStage::handshake:
      return K::tlsFailure;
    case HttpStage::exchange:
      break;
  }
  switch (failure) {
    case F::httpEndedEarly:
    case F::ended:
    case F::tlsTruncated:
      return K::connectionLost;
    case F::httpProtocol:
      return K::badResponse;
    case F::tls:
      return K::tlsFailure;
    case F::offline:
      return K::offline;
    default:
      return K::connectionLost;
  }
}

}  // namespace kelvo
