#include "service/connect_step.hpp"

#include <string>

#include <boost/asio/connect.hpp>

namespace kelvo {

namespace net = boost::asio;
using tcp = boost::asio::ip::tcp;

std::string_view toString(ConnectStage stage) {
  switch (stage) {
    case ConnectStage::address:
      return "address";
    case ConnectStage::resolve:
      return "resolve";
    case ConnectStage::connect:
      return "connect";
    case ConnectStage::handshake:
      return "TLS handshake";
  }
  return "connect";
}

net::awaitable<ConnectResult> connectTcp(tcp::resolver& resolver, tcp::socket& socket,
                                         const NetworkTarget& target,
                                         const ConnectStopped& stopped) {
  constexpr auto kNoThrow = net::as_tuple(net::use_awaitable);
  if (target.ipLiteral) {
    boost::system::error_code error;
    const auto address = net::ip::make_address(target.host, error);
    if (error) co_return ConnectResult{error, ConnectStage::address};
    auto [connectError] =
        co_await socket.async_connect(tcp::endpoint(address, target.port), kNoThrow);
    if (connectError || stopped()) co_return ConnectResult{connectError, ConnectStage::connect};
  } else {
    auto [resolveError, endpoints] =
        co_await resolver.async_resolve(target.host, std::to_string(target.port), kNoThrow);
    if (resolveError || stopped()) co_return ConnectResult{resolveError, ConnectStage::resolve};
    auto [connectError, endpoint] = co_await net::async_connect(socket, endpoints, kNoThrow);
    if (connectError || stopped()) co_return ConnectResult{connectError, ConnectStage::connect};
  }
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  co_return ConnectResult{{}, ConnectStage::connect};
}

}  // namespace kelvo
