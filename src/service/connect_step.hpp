#pragma once

// Include only from the files that speak to the network: the Asio and SSL headers are heavy.

#include <functional>
#include <string_view>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream_base.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <openssl/ssl.h>

#include "service/network_target.hpp"

namespace kelvo {

// How far a connection got.
enum class ConnectStage { address, resolve, connect, handshake };

// "address", "resolve", "connect", "TLS handshake": the prefix of a failure's message.
std::string_view toString(ConnectStage stage);

struct ConnectResult {
  boost::system::error_code error;             // none: connected (and the TLS handshake done)
  ConnectStage stage = ConnectStage::address;  // where it ended
};

// Whether the caller gave up meanwhile (closed, cancelled, timed out): checked after each
// stage, which then ends the step with the error that stage had, possibly none.
using ConnectStopped = std::function<bool()>;

// Connects `socket` to the target: the host name resolved (an IP literal used as it is), each
// address tried in turn, then no-delay set. Runs on the socket's and resolver's executor.
boost::asio::awaitable<ConnectResult> connectTcp(boost::asio::ip::tcp::resolver& resolver,
                                                 boost::asio::ip::tcp::socket& socket,
                                                 const NetworkTarget& target,
                                                 const ConnectStopped& stopped);

// The TLS handshake of a client over a connected socket: the host name sent as SNI (not for an
// IP literal) and checked against the certificate, besides the context's own verification.
template <class TlsStream>
boost::asio::awaitable<ConnectResult> handshakeTls(TlsStream& tls, const NetworkTarget& target) {
  if (!target.ipLiteral) SSL_set_tlsext_host_name(tls.native_handle(), target.host.c_str());
  tls.set_verify_callback(boost::asio::ssl::host_name_verification(target.host));
  auto [error] = co_await tls.async_handshake(boost::asio::ssl::stream_base::client,
                                              boost::asio::as_tuple(boost::asio::use_awaitable));
  co_return ConnectResult{error, ConnectStage::handshake};
}

// The one connect step of both clients: connectTcp, then for a TLS target handshakeTls over
// `tls`, which must be the TLS stream over `socket` (null for a plain target).
template <class TlsStream>
boost::asio::awaitable<ConnectResult> connectStep(boost::asio::ip::tcp::resolver& resolver,
                                                  boost::asio::ip::tcp::socket& socket,
                                                  TlsStream* tls, const NetworkTarget& target,
                                                  ConnectStopped stopped) {
  ConnectResult connected = co_await connectTcp(resolver, socket, target, stopped);
  if (connected.error || stopped() || tls == nullptr) co_return connected;
  co_return co_await handshakeTls(*tls, target);
}

}  // namespace kelvo
