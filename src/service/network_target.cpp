#include "service/network_target.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

namespace kelvo {

std::optional<NetworkTarget> parseNetworkTarget(const std::string& url, TargetSchemes schemes,
                                                std::string& why) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) {
    why = "not an absolute address";
    return std::nullopt;
  }
  const boost::urls::url_view& u = *parsed;
  NetworkTarget t;
  const bool webSocket = schemes == TargetSchemes::httpAndWebSocket;
  switch (u.scheme_id()) {
    case boost::urls::scheme::http:
      t.tls = false;
      break;
    case boost::urls::scheme::https:
      t.tls = true;
      break;
    case boost::urls::scheme::ws:
    case boost::urls::scheme::wss:
      if (webSocket) {
        t.tls = u.scheme_id() == boost::urls::scheme::wss;
        break;
      }
      [[fallthrough]];
    default:
      why = webSocket ? "scheme is not ws or wss" : "scheme is not http or https";
      return std::nullopt;
  }
  if (!u.has_authority() || u.encoded_host().empty()) {
    why = "no host";
    return std::nullopt;
  }
  // Credentials in the address would go out in clear text in no header at all.
  if (u.has_userinfo()) {
    why = "credentials in the address";
    return std::nullopt;
  }
  switch (u.host_type()) {
    case boost::urls::host_type::ipv4:
    case boost::urls::host_type::ipv6:
      t.ipLiteral = true;
      break;
    case boost::urls::host_type::name:
      break;
    default:
      why = "unsupported host";
      return std::nullopt;
  }
  t.host = u.host_address();
  if (u.has_port()) {
    if (u.port().empty() || u.port_number() == 0) {
      why = "invalid port";
      return std::nullopt;
    }
    t.port = u.port_number();
  } else {
    t.port = t.tls ? 443 : 80;
  }
  t.hostHeader = u.encoded_host_and_port();
  t.path = u.encoded_target();
  if (t.path.empty() || t.path.front() != '/') t.path.insert(t.path.begin(), '/');
  return t;
}

}  // namespace kelvo
