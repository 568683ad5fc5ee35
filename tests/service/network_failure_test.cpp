// One table classifies the I/O errors of both clients; each names the result in its own kinds
// by where the error happened.

#include "service/network_failure.hpp"

#include <vector>

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/websocket/error.hpp>
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

namespace kelvo {
namespace {

namespace net = boost::asio;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using boost::system::error_code;
using W = WebSocketFailureKind;
using H = HttpErrorKind;

TEST(NetworkFailureTest, EachErrorMeansTheSameToBothClientsAtEachStage) {
  struct Row {
    error_code error;
    W beforeOpen;
    W open;
    H connecting;
    H handshaking;
    H exchanging;
  };
  const error_code badCertificate(
      static_cast<int>(ERR_PACK(ERR_LIB_SSL, 0, SSL_R_CERTIFICATE_VERIFY_FAILED)),
      net::error::get_ssl_category());
  const std::vector<Row> rows = {
      {net::error::operation_aborted, W::cancelled, W::cancelled, H::cancelled, H::cancelled,
       H::cancelled},
      {boost::beast::error::timeout, W::timedOut, W::lost, H::cannotConnect, H::tlsFailure,
       H::connectionLost},
      {net::error::network_unreachable, W::offline, W::offline, H::offline, H::tlsFailure,
       H::offline},
      {net::error::host_not_found_try_again, W::offline, W::offline, H::offline, H::tlsFailure,
       H::offline},
      {net::error::host_not_found, W::unreachable, W::unreachable, H::cannotConnect, H::tlsFailure,
       H::connectionLost},
      {net::error::connection_refused, W::unreachable, W::unreachable, H::cannotConnect,
       H::tlsFailure, H::connectionLost},
      {badCertificate, W::tls, W::tls, H::cannotConnect, H::tlsFailure, H::tlsFailure},
      {net::ssl::error::stream_truncated, W::lost, W::lost, H::cannotConnect, H::tlsFailure,
       H::connectionLost},
      {net::error::eof, W::unreachable, W::lost, H::cannotConnect, H::tlsFailure,
       H::connectionLost},
      {net::error::connection_reset, W::unreachable, W::lost, H::cannotConnect, H::tlsFailure,
       H::connectionLost},
      {http::error::body_limit, W::protocol, W::protocol, H::tooLarge, H::tooLarge, H::tooLarge},
      {http::error::end_of_stream, W::protocol, W::protocol, H::cannotConnect, H::tlsFailure,
       H::connectionLost},
      {http::error::bad_version, W::protocol, W::protocol, H::cannotConnect, H::tlsFailure,
       H::badResponse},
      {websocket::error::message_too_big, W::tooBig, W::tooBig, H::cannotConnect, H::tlsFailure,
       H::connectionLost},
      {websocket::error::closed, W::lost, W::lost, H::cannotConnect, H::tlsFailure,
       H::connectionLost},
      {websocket::error::bad_opcode, W::protocol, W::protocol, H::cannotConnect, H::tlsFailure,
       H::connectionLost},
      {net::error::access_denied, W::unreachable, W::lost, H::cannotConnect, H::tlsFailure,
       H::connectionLost},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.error.message());
    EXPECT_EQ(webSocketFailureKind(row.error, false), row.beforeOpen);
    EXPECT_EQ(webSocketFailureKind(row.error, true), row.open);
    EXPECT_EQ(httpErrorKind(row.error, HttpStage::connect), row.connecting);
    EXPECT_EQ(httpErrorKind(row.error, HttpStage::handshake), row.handshaking);
    EXPECT_EQ(httpErrorKind(row.error, HttpStage::exchange), row.exchanging);
  }
}

}  // namespace
}  // namespace kelvo
