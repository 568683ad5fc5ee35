#pragma once

// Include only from the files that speak to the network: the Beast headers are heavy.

#include <array>
#include <chrono>
#include <memory>
#include <utility>

#include <boost/asio/compose.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>

namespace kelvo {

// A TCP stream whose WebSocket teardown reads the peer's data to its end before it closes.
// Beast's own teardown of a TCP socket stops after one read, and over TLS gives up when the
// peer's data keeps coming after the close frame (the rest of a frame over the size limit).
// Closing a socket with data unread resets the connection, and the peer then loses what it
// had not read yet: the close frame sent to it. Found by Beast's close and failure paths
// through argument-dependent lookup, under the TLS layer too.
class DrainingTcpStream : public boost::beast::tcp_stream {
 public:
  using boost::beast::tcp_stream::tcp_stream;

  // The longest the peer's remaining data is read before the socket is closed anyway.
  static constexpr std::chrono::seconds kDrainLimit{5};
};

namespace detail {

// Stops sending, then reads and drops until the peer ends, fails or the limit passes; then
// closes.
struct DrainThenClose {
  DrainingTcpStream& stream;
  std::unique_ptr<std::array<char, 16 * 1024>> buffer;
  bool started = false;

  template <class Self>
  void operator()(Self& self, boost::system::error_code ec = {}, std::size_t = 0) {
    if (!started) {
      started = true;
      boost::system::error_code ignored;
      stream.socket().shutdown(boost::asio::socket_base::shutdown_send, ignored);
      stream.expires_after(DrainingTcpStream::kDrainLimit);
    } else if (ec) {
      boost::system::error_code ignored;
      stream.socket().close(ignored);
      return self.complete(ec == boost::asio::error::eof ? boost::system::error_code{} : ec);
    }
    stream.async_read_some(boost::asio::buffer(*buffer), std::move(self));
  }
};

}  // namespace detail

template <class TeardownHandler>
auto async_teardown(boost::beast::role_type, DrainingTcpStream& stream, TeardownHandler&& handler) {
  return boost::asio::async_compose<TeardownHandler, void(boost::system::error_code)>(
      detail::DrainThenClose{stream, std::make_unique<std::array<char, 16 * 1024>>()}, handler,
      stream);
}

}  // namespace kelvo
